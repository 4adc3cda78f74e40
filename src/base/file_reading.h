// Reading files whole, with a bound: the configuration files, pid files and properties files all come this
// way.
#pragma once

#include <optional>
#include <string>

#include "base/handle.h"

namespace drovane {

// Opens for reading without waiting for the writer of a FIFO; read_to_end() then refuses it.
UniqueFd open_for_reading(const std::string& path);

// The contents of a regular file, as long as it was when the reading began. None, with errno set, when it
// cannot be read, and with EINVAL for anything but a regular file, which may have no end.
std::optional<std::string> read_whole_file(const std::string& path);
std::optional<std::string> read_to_end(int fd);

}  // namespace drovane
