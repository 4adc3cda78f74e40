// The instance's locks: bytes of the file __db_lock.share in the lock directory, taken as kill-safe locks, so
// that a process that dies at any moment, inside any call, leaves every lock to the next process at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/kill_safe_lock.h"

namespace drovane::lock {

enum class Wait { kNo, kYes };

// What enrolling does when the lock file cannot be opened.
enum class OnNoManager { kEndProcess, kFail };

// A party to the instance's locks: it holds one exclusive lock at most, against every other locker of any
// process, this one's included. One thread uses it at a time. Results are 0 or an error number.
class Locker {
 public:
  enum class AtExit { kRelease, kKeep };
  // Objects of different kinds never share a lock, whatever their bytes.
  enum class Kind : uint8_t { kFile = 1, kName = 2 };

  Locker(Kind kind, AtExit at_exit) : kind_(kind), at_exit_(at_exit) {}
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;
  // A lock that is still held is released.
  ~Locker();

  // Gives the locker an id, unless it has one in this process. When the lock file cannot be opened, the
  // process ends or the call fails, as `on_failure` says; it is opened only once.
  int enrol(OnNoManager on_failure = OnNoManager::kEndProcess);

  // For an enrolled locker. EAGAIN when another locker holds `object` and `wait` is kNo.
  int acquire(std::span<const std::byte> object, Wait wait);

  // False when there was no lock. In a child, a lock that the parent held at the fork is forgotten, not
  // released: the parent still holds it.
  bool release();

  // Whether it holds a lock or waits for one.
  bool is_engaged() const { return state_ != State::kFree; }

  // 0 unless it is enrolled in this process. The low 16 bits count the process's lockers from 1, and the
  // high 16 bits are the low ones of the process id.
  uint32_t id() const;

 private:
  friend class LockManager;

  enum class State {
    kFree,
    kWaiting,
    kHeld,
    kRevoked,  // by the exit handler, without the holder's knowledge
  };

  const Kind kind_;
  const AtExit at_exit_;
  // Changed only under the lock manager's mutex.
  std::atomic<uint32_t> id_ = 0;
  std::atomic<pid_t> process_ = 0;
  std::atomic<State> state_ = State::kFree;
  std::optional<KillSafeLock> lock_;
};

const char* error_text(int code);

}  // namespace drovane::lock
