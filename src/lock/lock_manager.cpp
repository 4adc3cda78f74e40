#include "lock/lock_manager.h"

#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <prerror.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "base/handle.h"
#include "base/immortal.h"
#include "lock/lock_directory.h"
#include "platform/fork.h"

namespace drovane::lock {
namespace {

constexpr u_int32_t kLockLimit = 50000;

constinit std::mutex manager_mutex;

// The logger itself takes file locks, so every message from here goes out without its locks.
void lock_err(const DB_ENV*, const char* /*prefix*/, const char* message) noexcept {
  hvlog(nullptr, HVLOG_ERROR | HVLOG_NOLOCK, "locking error: %s", message);
}

int open_environment(DB_ENV*& environment) {
  const std::string directory = make_lock_directory();
  if (const int code = db_env_create(&environment, 0)) return code;
  environment->set_errcall(environment, lock_err);
  environment->set_errpfx(environment, "lock");
  environment->set_lk_max_locks(environment, kLockLimit);
  environment->set_lk_max_lockers(environment, kLockLimit);
  environment->set_lk_max_objects(environment, kLockLimit);

  // Berkeley DB fails to join an environment that another process is still creating, so openers take turns.
  const UniqueFd turn(ovra_open(directory.c_str(), O_RDONLY | O_DIRECTORY, 0));
  if (turn) TEMP_FAILURE_RETRY(flock(turn.get(), LOCK_EX));
  return environment->open(environment, directory.c_str(), DB_CREATE | DB_INIT_LOCK | DB_THREAD, 0);
}

}  // namespace

// The process's environment, and the lockers that have an id in it.
class LockManager {
 public:
  LockManager() { hold_across_fork<manager_mutex>(); }

  int enrol(Locker& locker);
  int acquire(Locker& locker, std::span<const std::byte> object, Wait wait);
  bool release(Locker& locker);
  void retire(Locker& locker);

 private:
  using State = Locker::State;

  static bool is_waiting(const Locker* locker) {
    return locker->id() != 0 && locker->state_ == State::kWaiting;
  }

  void env_init();
  void lock_shutdown();
  void cancel_waiters(std::unique_lock<std::mutex>& guard);
  void give_back_id(Locker& locker);

  DB_ENV* lockenv_ = nullptr;
  pid_t opener_ = 0;
  bool shut_down_ = false;
  std::set<Locker*> lockers_;
  std::condition_variable wait_ended_;
};

void LockManager::env_init() {
  std::atexit([] { immortal<LockManager>().lock_shutdown(); });
  if (const int code = open_environment(lockenv_)) {
    hvlog(nullptr, HVLOG_CRITICAL | HVLOG_NOLOCK, "cannot open locking subsystem: %s", error_text(code));
    _exit(EXIT_FAILURE);
  }
  opener_ = cached_process_id();
}

int LockManager::enrol(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  if (shut_down_) return ESHUTDOWN;
  if (locker.id() != 0) return 0;
  if (!lockenv_) env_init();

  // An id inherited through fork() is not used again: under one id, parent and child would both get the lock.
  u_int32_t id = 0;
  if (const int code = lockenv_->lock_id(lockenv_, &id)) return code;
  locker.id_ = id;
  locker.process_ = cached_process_id();
  locker.state_ = State::kFree;
  lockers_.insert(&locker);
  return 0;
}

int LockManager::acquire(Locker& locker, std::span<const std::byte> object, Wait wait) {
  DBT key{};
  key.data = const_cast<std::byte*>(object.data());
  key.size = static_cast<u_int32_t>(object.size());
  const u_int32_t flags = wait == Wait::kYes ? 0 : DB_LOCK_NOWAIT;

  std::unique_lock guard(manager_mutex);
  if (shut_down_) return ESHUTDOWN;
  locker.state_ = State::kWaiting;
  guard.unlock();
  const int code = lockenv_->lock_get(lockenv_, locker.id_, flags, &key, DB_LOCK_WRITE, &locker.lock_);
  guard.lock();

  locker.state_ = code == 0 && !shut_down_ ? State::kHeld : State::kFree;
  if (!shut_down_) return code == DB_LOCK_DEADLOCK || code == DB_LOCK_NOTGRANTED ? EAGAIN : code;
  if (code == 0) lockenv_->lock_put(lockenv_, &locker.lock_);
  wait_ended_.notify_all();
  return ESHUTDOWN;
}

bool LockManager::release(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  const State state = locker.state_.exchange(State::kFree);
  if (state == State::kHeld) lockenv_->lock_put(lockenv_, &locker.lock_);
  if (shut_down_) give_back_id(locker);
  return state == State::kHeld || state == State::kRevoked;
}

void LockManager::retire(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  if (!locker.is_engaged()) give_back_id(locker);
  lockers_.erase(&locker);
}

// The ids outlive the process, and restarting workers would use them up.
void LockManager::give_back_id(Locker& locker) {
  if (locker.id() != 0) lockenv_->lock_id_free(lockenv_, locker.id_.exchange(0));
}

// A request left in the queue would be granted after this process has gone, and never released.
void LockManager::cancel_waiters(std::unique_lock<std::mutex>& guard) {
  using namespace std::chrono_literals;
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts && std::ranges::any_of(lockers_, is_waiting); ++attempt) {
    DB_LOCKREQ expire{};
    expire.op = DB_LOCK_TIMEOUT;
    for (const Locker* locker : lockers_) {
      if (is_waiting(locker)) lockenv_->lock_vec(lockenv_, locker->id_, 0, &expire, 1, nullptr);
    }
    lockenv_->lock_detect(lockenv_, 0, DB_LOCK_EXPIRE, nullptr);
    wait_ended_.wait_for(guard, 20ms);
  }
}

void LockManager::lock_shutdown() {
  std::unique_lock guard(manager_mutex);
  shut_down_ = true;
  cancel_waiters(guard);

  bool in_use = false;
  for (Locker* locker : lockers_) {
    if (locker->id() != 0 && locker->state_ == State::kHeld && locker->at_exit_ == Locker::AtExit::kRelease) {
      lockenv_->lock_put(lockenv_, &locker->lock_);
      locker->state_ = State::kRevoked;
    }
    if (locker->state_ == State::kHeld || locker->state_ == State::kWaiting) {
      in_use = true;
    } else {
      give_back_id(*locker);
    }
  }
  // A later exit handler may yet release a mutex, and an inherited handle is the parent's to close.
  if (!in_use && opener_ == cached_process_id()) lockenv_->close(lockenv_, 0);
}

Locker::~Locker() { immortal<LockManager>().retire(*this); }

int Locker::enrol() { return immortal<LockManager>().enrol(*this); }

int Locker::acquire(std::span<const std::byte> object, Wait wait) {
  return immortal<LockManager>().acquire(*this, object, wait);
}

bool Locker::release() { return immortal<LockManager>().release(*this); }

u_int32_t Locker::id() const { return process_ == cached_process_id() ? id_.load() : 0; }

const char* error_text(int code) { return PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT); }

}  // namespace drovane::lock
