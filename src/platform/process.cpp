// What the operating system tells a process about itself, its files and the time.
#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/fork.h"

namespace {

// The C library converts times under a lock of its own, which a child forked in that moment would never get.
constinit std::mutex conversion_mutex;
[[maybe_unused]] const bool kRegistered = drovane::hold_across_fork<conversion_mutex>();

}  // namespace

unsigned long process_id() noexcept { return static_cast<unsigned long>(getpid()); }

int getmaxfd() noexcept {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}

int ovra_open(const char* path, int flags, mode_t mode) noexcept {
  return static_cast<int>(TEMP_FAILURE_RETRY(open(path, flags | O_CLOEXEC, mode)));
}

int sync_file(int fd, int with_metadata) noexcept {
  return static_cast<int>(TEMP_FAILURE_RETRY(with_metadata ? fsync(fd) : fdatasync(fd)));
}

int path_is_absolute(const char* path) noexcept { return path && path[0] == '/'; }

tm* mtlocaltime(const time_t* when, tm* result) noexcept {
  const std::lock_guard guard(conversion_mutex);
  if (!localtime_r(when, result)) *result = {};
  return result;
}
