/*
 * Answers questions about a path with stat() and lists a directory's names. The tests share one
 * lookup, so a path counts as absent whenever stat() fails, even for want of permission.
 */
#include "platform/files.h"

#include <dirent.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>

#include "base/handle.h"

namespace drovane {
namespace {

std::optional<mode_t> mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? std::optional(status.st_mode) : std::nullopt;
}

}  // namespace

bool path_exists(const std::string& path) { return mode_of(path).has_value(); }

// A failed lookup becomes mode 0, which is no directory.
bool is_directory(const std::string& path) { return S_ISDIR(mode_of(path).value_or(0)); }

bool is_file(const std::string& path) {
  const auto mode = mode_of(path);
  return mode && !S_ISDIR(*mode);
}

std::optional<std::vector<std::string>> names_in_directory(const std::string& path, std::string_view prefix) {
  const Handle<DIR, closedir> directory(opendir(path.c_str()));
  if (!directory) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    // An empty prefix keeps "." and ".." too.
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  return names;
}

}  // namespace drovane
