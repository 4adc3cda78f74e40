// Looking at files by path. Symbolic links are followed.
#pragma once

#include <optional>
#include <string>

namespace drovane {

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);

// Whether `path` exists and is anything but a directory.
bool is_file(const std::string& path);

// None, with errno set, when the file cannot be read to its end.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace drovane
