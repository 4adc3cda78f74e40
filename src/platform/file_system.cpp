/*
 * Reads a directory through to its end and keeps the names that begin with a prefix.
 */
#include "platform/file_system.h"

#include <dirent.h>

#include "base/handle.h"

namespace drovane {

std::optional<std::vector<std::string>> names_in_directory(const std::string& path, std::string_view prefix) {
  const Handle<DIR, closedir> directory(opendir(path.c_str()));
  if (!directory) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    // Copied, since the next readdir() may overwrite the entry.
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  return names;
}

}  // namespace drovane
