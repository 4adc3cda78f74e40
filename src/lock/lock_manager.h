// Berkeley DB's lock subsystem, in the environment that the instance's processes share.
#pragma once

#include <db.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "lock/locker_table.h"

namespace drovane::lock {

enum class Wait { kNo, kYes };

// What enrolling does when the lock manager cannot be opened.
enum class OnNoManager { kEndProcess, kFail };

// A party to the lock manager: it holds one exclusive lock at most, against every other locker of any
// process. One thread uses it at a time. Results are 0, an error number or a code of the lock manager.
class Locker {
 public:
  enum class AtExit { kRelease, kKeep };

  explicit Locker(AtExit at_exit) : at_exit_(at_exit) {}
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;
  // A lock that is still held stays so.
  ~Locker();

  // Gets an id, unless this process has one already. When the environment cannot be opened, the process ends
  // or the call fails, as `on_failure` says; it is opened only once.
  int enrol(OnNoManager on_failure = OnNoManager::kEndProcess);

  // For an enrolled locker. EAGAIN when another one holds `object`. A lock whose holder's process has gone
  // is released on the way.
  int acquire(std::span<const std::byte> object, Wait wait);

  // False when there was no lock. A child may release what its parent held at the fork.
  bool release();

  // Whether it holds a lock or waits for one.
  bool is_engaged() const { return state_ != State::kFree; }

  // 0 unless it is enrolled in this process.
  u_int32_t id() const;

 private:
  friend class LockManager;

  enum class State {
    kFree,
    kWaiting,
    kHeld,
    kRevoked,  // by the exit handler, without the holder's knowledge
  };

  const AtExit at_exit_;
  // Changed only under the lock manager's mutex.
  std::atomic<u_int32_t> id_ = 0;
  std::atomic<pid_t> process_ = 0;
  std::atomic<State> state_ = State::kFree;
  DB_LOCK lock_{};
  std::optional<size_t> slot_;             // in the locker table, when it is enrolled
  LockerTable::Bucket* bucket_ = nullptr;  // that of the object it holds
};

const char* error_text(int code);

}  // namespace drovane::lock
