// Looking at files and directories. Symbolic links are followed.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_reading.h"
#include "base/handle.h"

namespace drovane {

bool path_exists(const std::string& path);
bool is_directory(const std::string& path);

// Whether `path` exists and is anything but a directory.
bool is_file(const std::string& path);

inline bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in a directory that begin with `prefix`, in the directory's own order; none when it cannot be
// opened.
std::optional<std::vector<std::string>> names_in_directory(const std::string& path, std::string_view prefix);

}  // namespace drovane
