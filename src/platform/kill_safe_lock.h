// Locks between processes that no death can leave held.
//
// Each lock is an open-file-description lock (fcntl F_OFD_SETLK) on one byte of a file that the processes
// share. The kernel drops such a lock when its description closes, and a process's descriptions close when
// it dies, however and wherever it dies: a holder or a waiter killed inside any call leaves the lock to the
// next process at once, with nothing to recover. A lock costs one system call to take and one to release.
//
// A lock conflicts with every other `KillSafeLock`'s, those of the same process and thread included, so it
// also keeps threads apart. Nothing detects a deadlock. A child holds nothing of its parent's: fork() closes
// the child's copies of the descriptions, so that a parent killed while it holds a lock does not leave it to
// a child that never asked for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handle.h"

namespace drovane {

enum class LockWait { kNo, kYes };

// The file whose bytes are the locks, as one process sees it. Any number of threads may share it.
class LockSpace {
 public:
  // `file` is open for reading and writing on the file at `path`, which the caller trusts. Only its inode
  // counts: further descriptions are opened through /proc, and through `path` only where /proc is missing,
  // or the number has come to name another file since the process closed it, and the path still names
  // that inode.
  LockSpace(UniqueFd file, std::string path);
  LockSpace(const LockSpace&) = delete;
  LockSpace& operator=(const LockSpace&) = delete;
  ~LockSpace();

  // The byte that stands for the `size` bytes at `key`; distinct keys give distinct bytes but for a chance of
  // one in 2^62. `kind` keeps apart keys of different sorts that could spell the same bytes.
  static off_t byte_of(uint8_t kind, const void* key, size_t size);

 private:
  friend class KillSafeLock;

  // A description of the file that holds no lock, newly opened when none is left. -1 with errno set.
  int take_description();
  int open_by_path() const;
  bool is_ours(int description) const;
  void give_back(int description);

  const UniqueFd file_;
  const std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<int> free_;  // descriptions of this process that hold nothing
  uint64_t free_of_ = 0;   // the generation of the process's descriptions that `free_` belongs to
};

// One holder of one lock at a time. One thread uses it at a time.
class KillSafeLock {
 public:
  explicit KillSafeLock(std::shared_ptr<LockSpace> space) : space_(std::move(space)) {}
  KillSafeLock(const KillSafeLock&) = delete;
  KillSafeLock& operator=(const KillSafeLock&) = delete;
  // Releases what it holds.
  ~KillSafeLock() { unlock(); }

  // Takes the lock on `byte`, waiting for it as long as it takes unless `wait` is kNo. Returns 0; EAGAIN
  // when another holder has it and this one may not wait; or the error number of a failing system call.
  // A signal does not end the wait. Calling it while holding a lock is a programming error.
  int lock(off_t byte, LockWait wait);

  // False when it held nothing. In a child, a lock that the parent held at the fork is forgotten: the parent
  // still holds it.
  bool unlock();

  // Only in the process that took the lock.
  bool holds() const;

 private:
  const std::shared_ptr<LockSpace> space_;
  int description_ = -1;
  uint64_t generation_ = 0;  // of the process's descriptions, when it took the lock
  off_t byte_ = 0;
};

}  // namespace drovane
