#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "log/line_format.h"

namespace drovane::log {

// A log file that is open for appending. Any number of threads may use it at once.
class OpenFile {
 public:
  // `status` is the file's when it was opened; `generation` that of the shared state which describes it.
  // `made` says whether this writer has just made it.
  OpenFile(UniqueFd fd, const struct stat& status, uint64_t generation, bool made)
      : fd_(std::move(fd)), status_(status), generation_(generation), made_(made) {}

  // Opens the file at `path` for appending. One that is not there yet is made whole, with its header line
  // unless `with_header` is false, and given to the server's user before it appears, so that every writer
  // may write to it from the first moment and its header is its first line, whoever made it. `made` tells
  // whether this call made it.
  static UniqueFd open_or_make(const std::string& path, const LineOrigin& origin, bool with_header,
                               bool& made);

  int fd() const { return fd_.get(); }
  uint64_t generation() const { return generation_; }

  // Negative when the file has no end to write at. A seek costs a fraction of an fstat().
  off_t size() const { return lseek(fd(), 0, SEEK_END); }

  // In one write, so that it cannot mix with another writer's line. Returns the bytes written.
  size_t append(std::string_view line) const {
    const ssize_t written = TEMP_FAILURE_RETRY(write(fd(), line.data(), line.size()));
    return written < 0 ? 0 : static_cast<size_t>(written);
  }

  // Makes an empty file, which somebody else made or emptied, a log: gives it to the server's user, and
  // records the time as that of its creation. Returns the bytes written.
  size_t begin(const LineOrigin& origin, bool with_header);

  // True only for the first caller, and only when this writer made the file: a file that was just made is
  // not rolled over at once.
  bool claim_made() { return made_.load(std::memory_order_relaxed) && made_.exchange(false); }

  // True for the first caller in each second.
  bool is_first_look_in(time_t now) {
    return checked_at_.load(std::memory_order_relaxed) != now &&
           checked_at_.exchange(now, std::memory_order_relaxed) != now;
  }

  // Never later than `now`.
  time_t creation_time(time_t now) {
    if (creation_time_ == 0) creation_time_ = std::min(read_creation_time(), now);
    // A thread reads the clock before it waits for its turn, so the file may be younger than its line.
    return std::min(creation_time_.load(), now);
  }

  // The status of the file at `path` when that is this one.
  std::optional<struct stat> is_at(const std::string& path) const;

 private:
  time_t read_creation_time() const;

  const UniqueFd fd_;
  const struct stat status_;
  const uint64_t generation_;
  std::atomic<bool> made_;
  std::atomic<time_t> checked_at_ = 0;
  std::atomic<time_t> creation_time_ = 0;
};

}  // namespace drovane::log
