#include "base/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drovane {

UniqueFd open_for_reading(const std::string& path) {
  // Opening a FIFO would wait for a writer; O_NONBLOCK means nothing to a regular file.
  return UniqueFd(
      static_cast<int>(TEMP_FAILURE_RETRY(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))));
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
