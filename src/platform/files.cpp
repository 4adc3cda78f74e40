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
    if (name.starts_with(prefix)) names.emplace_back(name);
  }
  return names;
}

UniqueFd open_for_reading(const std::string& path) {
  // Opening a FIFO would wait for a writer; O_NONBLOCK means nothing to a regular file.
  return UniqueFd(ovra_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
}

std::optional<std::string> read_whole_file(const std::string& path) {
  const UniqueFd file = open_for_reading(path);
  return file ? read_to_end(file.get()) : std::nullopt;
}

std::optional<std::string> read_to_end(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  // A FIFO or a device has no end that a size could bound: it would hang the reader or fill its memory.
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::string contents(static_cast<size_t>(status.st_size), '\0');
  size_t filled = 0;
  while (filled < contents.size()) {
    const ssize_t count = TEMP_FAILURE_RETRY(read(fd, contents.data() + filled, contents.size() - filled));
    if (count < 0) return std::nullopt;
    if (count == 0) break;  // cut meanwhile
    filled += static_cast<size_t>(count);
  }
  contents.resize(filled);
  return contents;
}

}  // namespace drovane
