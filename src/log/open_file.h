#pragma once

#include <atomic>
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

  // Negative when the file has no end to write at.
  off_t size() const;

  // In one write, so that it cannot mix with another writer's line.
  bool append(std::string_view line) const;

  // Makes an empty file a log: gives it to the server's user, and records the time as that of its creation.
  void begin(const LineOrigin& origin, bool with_header);

  // Never later than `now`.
  time_t creation_time(time_t now);

  bool is_at(const std::string& path) const;

 private:
  time_t read_creation_time() const;

  const UniqueFd fd_;
  std::atomic<time_t> creation_time_ = 0;
};

}  // namespace drovane::log
