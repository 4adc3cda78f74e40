/*
 * Locks files through the lock manager, with the file's identity as the object, so the exclusion
 * covers just those who lock through it too. Each descriptor number has one locker in a
 * process-wide table, which lock_file() engages and lock_unlock() finds again by the number alone.
 * A descriptor must therefore be unlocked before it is closed, and cannot be locked twice at once.
 */
#include <drovane/lock.h>
#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>

#include <array>
#include <map>

#include "base/assertion.h"
#include "base/handle.h"
#include "base/immortal.h"
#include "lock/file_lock.h"
#include "lock/lock_manager.h"
#include "platform/files.h"
#include "platform/fork.h"

namespace drovane::lock {
namespace {

struct LockFdEntry {
  Locker locker{Locker::Kind::kFile, Locker::AtExit::kRelease};
  std::atomic<unsigned long> holder_thread = 0;
};

constinit std::mutex table_mutex;

// An entry for each descriptor number that was ever locked. Entries never move or go.
class DescriptorTable {
 public:
  DescriptorTable() { hold_across_fork<table_mutex>(); }

  LockFdEntry& operator[](int fd) {
    const std::lock_guard guard(table_mutex);
    // Makes the entry on first use. The reference stays good after the mutex is released, because
    // a map's nodes do not move, so nobody waits for a file lock with the table locked.
    return lock_fd_[fd];
  }

  // The descriptor whose locker has this id, or -1.
  int find(u_int32_t locker_id) const {
    const std::lock_guard guard(table_mutex);
    for (const auto& [fd, entry] : lock_fd_) {
      // id() is 0 for lockers that are not enrolled in this process, so a search for 0 must match
      // none of them.
      if (locker_id != 0 && entry.locker.id() == locker_id) return fd;
    }
    return -1;
  }

 private:
  std::map<int, LockFdEntry> lock_fd_;
};

int lock_internal(int fd, const struct stat& status, Wait wait, OnNoManager on_failure) {
  LockFdEntry& entry = immortal<DescriptorTable>()[fd];
  if (const int code = entry.locker.enrol(on_failure)) {
    // A lock manager that cannot be opened has said so already.
    if (code != ESHUTDOWN && on_failure == OnNoManager::kEndProcess) {
      // Logged without locks, since the logger's own file locks would need the same lock manager.
      hvlog(nullptr, HVLOG_ERROR | HVLOG_NOLOCK, "DBERR: can't get locker id for file descriptor %d: %s", fd,
            error_text(code));
    }
    return code;
  }
  DROVANE_ASSERT_AS(!entry.locker.is_engaged(), "!lock_fd[fd].lockIsHeld");
  // Set before the lock is granted, so searchlock() can name a thread that is still waiting.
  entry.holder_thread = thread_id();
  // Device and inode name the file itself: two descriptors from separate opens, or two paths to
  // one file, contend for the same lock.
  const std::array<uint64_t, 2> object = {status.st_dev, status.st_ino};
  return entry.locker.acquire(std::as_bytes(std::span(object)), wait);
}

int lock_file(int fd, struct stat& status, Wait wait, OnNoManager on_failure = OnNoManager::kEndProcess) {
  if (fstat(fd, &status) != 0) return -1;
  for (;;) {
    const int code = lock_internal(fd, status, wait, on_failure);
    if (code == 0) return 0;
    // EAGAIN is the answer for a caller that does not wait, but just another round for one that
    // does.
    if (code == EINTR || (code == EAGAIN && wait == Wait::kYes)) continue;
    errno = code;
    return -1;
  }
}

}  // namespace

int lock_blocking_or_fail(int fd) {
  struct stat status {};
  return lock_file(fd, status, Wait::kYes, OnNoManager::kFail);
}

}  // namespace drovane::lock

using namespace drovane;
using namespace drovane::lock;

int lock_blocking(int fd) noexcept {
  struct stat status {};
  return lock_file(fd, status, Wait::kYes);
}

int lock_nonblocking(int fd) noexcept {
  struct stat status {};
  return lock_file(fd, status, Wait::kNo);
}

void lock_unlock(int fd) noexcept {
  // Callers may unlock on an error path, and the errno they are about to report has to survive.
  const int error_number = errno;
  const bool was_held = immortal<DescriptorTable>()[fd].locker.release();
  DROVANE_ASSERT_AS(was_held, "lock_fd[fd].lockIsHeld");
  errno = error_number;
}

int lock_reopen(int fd, const char* path, struct stat* status, const char** failed_step) noexcept {
  const auto fail = [failed_step](const char* step) {
    if (failed_step) *failed_step = step;
    return -1;
  };

  // `fd` is closed only on success, since a caller that gets -1 could not tell whether it still has it.
  UniqueFd reopened;
  for (int current = fd;; current = reopened.get()) {
    struct stat locked {};
    if (lock_file(current, locked, Wait::kYes) != 0) return fail("locking");

    struct stat named {};
    const bool exists = stat(path, &named) == 0;
    // The file may have been renamed or replaced during the wait. The lock counts only if the path
    // still leads to the locked file.
    if (exists && is_same_file(locked, named)) {
      // `named` was read under the lock; `locked` dates from before the wait, so its size may be
      // stale.
      if (status) *status = named;
      if (reopened) close(fd);
      return reopened ? reopened.release() : fd;
    }

    // Must precede the reset below, which closes an earlier reopened descriptor: its number could
    // be reused, and would then find its locker still engaged. errno from stat() survives this
    // call.
    lock_unlock(current);
    if (!exists) return fail("stating");
    reopened.reset(ovra_open(path, O_RDWR, 0));
    if (!reopened) return fail("opening");
  }
}

void searchlock(unsigned locker) noexcept {
  auto& table = immortal<DescriptorTable>();
  const int fd = table.find(locker);
  if (fd < 0) {
    std::fputs("Not found\n", stderr);
    return;
  }
  std::fprintf(stderr, "found locker %d: fd %d pid %d thread %ld\n", static_cast<int>(locker), fd, getpid(),
               static_cast<long>(table[fd].holder_thread));
}
