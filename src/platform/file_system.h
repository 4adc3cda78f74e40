#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

// The names in a directory that begin with `prefix`, in the directory's own order; none when it cannot be
// opened.
std::optional<std::vector<std::string>> names_in_directory(const std::string& path, std::string_view prefix);

inline bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace drovane
