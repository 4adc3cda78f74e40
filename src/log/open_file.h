#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "log/line_format.h"

namespace drovane::log {

// A log file that is open for appending. Any number of threads may use it at once.
class OpenFile {
 public:
  explicit OpenFile(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }

  // Negative when the file has no end to write at. A seek costs a fraction of an fstat().
  off_t size() const { return lseek(fd(), 0, SEEK_END); }

  // In one write, so that it cannot mix with another writer's line.
  bool append(std::string_view line) const {
    return TEMP_FAILURE_RETRY(write(fd(), line.data(), line.size())) == std::ssize(line);
  }

  // Makes an empty file a log: gives it to the server's user, and records the time as that of its creation.
  void begin(const LineOrigin& origin, bool with_header);

  // Never later than `now`.
  time_t creation_time(time_t now) {
    if (creation_time_ == 0) creation_time_ = std::min(read_creation_time(), now);
    // A thread reads the clock before it waits for its turn, so the file may be younger than its line.
    return std::min(creation_time_.load(), now);
  }

  bool is_at(const std::string& path) const;

 private:
  time_t read_creation_time() const;

  const UniqueFd fd_;
  std::atomic<time_t> creation_time_ = 0;
};

}  // namespace drovane::log
