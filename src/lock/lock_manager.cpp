#include "lock/lock_manager.h"

#include <drovane/log.h>
#include <prerror.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/immortal.h"
#include "base/text.h"
#include "lock/lock_directory.h"
#include "platform/fork.h"

namespace drovane::lock {
namespace {

inline constexpr std::string_view kLockFileName = "__db_lock.share";

constinit std::mutex manager_mutex;

}  // namespace

// The process's view of the lock file, and the lockers that have an id in it.
class LockManager {
 public:
  LockManager() { hold_across_fork<manager_mutex>(); }

  int enrol(Locker& locker, OnNoManager on_failure);
  int acquire(Locker& locker, std::span<const std::byte> object, Wait wait);
  bool release(Locker& locker);
  void retire(Locker& locker);

 private:
  using State = Locker::State;

  int env_init(OnNoManager on_failure);
  void lock_shutdown();

  std::shared_ptr<LockSpace> space_;
  int open_failure_ = 0;
  bool shut_down_ = false;
  std::set<Locker*> lockers_;
  pid_t numbered_in_ = 0;  // the process whose lockers `last_number_` counts
  uint32_t last_number_ = 0;
};

int LockManager::env_init(OnNoManager on_failure) {
  if (!space_ && open_failure_ == 0) {
    std::atexit([] { immortal<LockManager>().lock_shutdown(); });
    std::string path = concat(make_lock_directory(), '/', kLockFileName);
    UniqueFd file = open_shared_file(path, 0);
    if (file) {
      space_ = std::make_shared<LockSpace>(std::move(file), std::move(path));
    } else {
      open_failure_ = errno;
      // The logger itself takes file locks, so every message from here goes out without its locks.
      hvlog(nullptr, HVLOG_CRITICAL | HVLOG_NOLOCK, "cannot open locking subsystem: %s",
            error_text(open_failure_));
    }
  }
  if (open_failure_ != 0 && on_failure == OnNoManager::kEndProcess) _exit(EXIT_FAILURE);
  return open_failure_;
}

int LockManager::enrol(Locker& locker, OnNoManager on_failure) {
  const std::lock_guard guard(manager_mutex);
  if (shut_down_) return ESHUTDOWN;
  if (locker.id() != 0) return 0;
  if (const int code = env_init(on_failure)) return code;

  // A locker inherited through fork() gets an id of the child's: it holds nothing of its parent's.
  const pid_t self = cached_process_id();
  if (numbered_in_ != self) {
    numbered_in_ = self;
    last_number_ = 0;
  }
  const uint32_t number = ++last_number_ & 0xFFFF;
  locker.id_ = (static_cast<uint32_t>(self) & 0xFFFF) << 16 | number;
  locker.process_ = self;
  locker.state_ = State::kFree;
  locker.lock_.emplace(space_);
  lockers_.insert(&locker);
  return 0;
}

int LockManager::acquire(Locker& locker, std::span<const std::byte> object, Wait wait) {
  const off_t byte = LockSpace::byte_of(static_cast<uint8_t>(locker.kind_), object.data(), object.size());
  {
    const std::lock_guard guard(manager_mutex);
    if (shut_down_) return ESHUTDOWN;
    locker.state_ = State::kWaiting;
  }
  // Nothing is held while it waits: the kernel keeps the queue, and drops this request if the process dies.
  const int code = locker.lock_->lock(byte, wait == Wait::kYes ? LockWait::kYes : LockWait::kNo);
  const std::lock_guard guard(manager_mutex);
  if (code == 0 && shut_down_) {
    // Granted after the exit handler released the others: it would be held by a process that is leaving.
    if (locker.at_exit_ == Locker::AtExit::kRelease) {
      locker.lock_->unlock();
      locker.state_ = State::kFree;
      return ESHUTDOWN;
    }
  }
  locker.state_ = code == 0 ? State::kHeld : State::kFree;
  return code;
}

bool LockManager::release(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  const State state = locker.state_.exchange(State::kFree);
  if (state == State::kHeld && locker.lock_) locker.lock_->unlock();
  return state == State::kHeld || state == State::kRevoked;
}

void LockManager::retire(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  if (locker.state_ == State::kHeld && locker.lock_) locker.lock_->unlock();
  locker.lock_.reset();
  lockers_.erase(&locker);
}

// Lockers that are kept, such as a daemon's mutexes, hold on until the process has gone, which then
// releases them.
void LockManager::lock_shutdown() {
  const std::lock_guard guard(manager_mutex);
  shut_down_ = true;
  for (Locker* locker : lockers_) {
    if (locker->id() != 0 && locker->state_ == State::kHeld && locker->at_exit_ == Locker::AtExit::kRelease) {
      locker->lock_->unlock();
      locker->state_ = State::kRevoked;
    }
  }
}

Locker::~Locker() { immortal<LockManager>().retire(*this); }

int Locker::enrol(OnNoManager on_failure) { return immortal<LockManager>().enrol(*this, on_failure); }

int Locker::acquire(std::span<const std::byte> object, Wait wait) {
  return immortal<LockManager>().acquire(*this, object, wait);
}

bool Locker::release() { return immortal<LockManager>().release(*this); }

uint32_t Locker::id() const { return process_ == cached_process_id() ? id_.load() : 0; }

const char* error_text(int code) {
  // The runtime's registry knows its own codes; plain error numbers are the C library's.
  return code > 0 ? std::strerror(code) : PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
}

}  // namespace drovane::lock
