#include "lock/lock_manager.h"

#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <prerror.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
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

int open_environment(DB_ENV*& environment, std::optional<LockerTable>& table) {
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
  if (const int code =
          environment->open(environment, directory.c_str(), DB_CREATE | DB_INIT_LOCK | DB_THREAD, 0)) {
    return code;
  }
  table = LockerTable::open(directory);
  return table ? 0 : errno;
}

// A waiter looks again this often, for the locks of processes that have gone.
constexpr std::chrono::milliseconds kLookAgain{250};

}  // namespace

// The process's environment, and the lockers that have an id in it.
//
// Nobody ever waits inside Berkeley DB: a process killed there leaves a condition variable that the next
// release of the lock waits on for good. Requests are made without waiting, and a waiter sleeps on the word
// of the locker table that counts the releases of its object. Each process records its lockers in the table,
// so that a waiter can release the locks of those whose process no longer exists.
class LockManager {
 public:
  LockManager() { hold_across_fork<manager_mutex>(); }

  int enrol(Locker& locker, OnNoManager on_failure);
  int acquire(Locker& locker, std::span<const std::byte> object, Wait wait);
  bool release(Locker& locker);
  void retire(Locker& locker);

 private:
  using State = Locker::State;

  static bool is_waiting(const Locker* locker) {
    return locker->id() != 0 && locker->state_ == State::kWaiting;
  }

  int env_init(OnNoManager on_failure);
  int attempt(Locker& locker, DBT& key);
  bool release_dead_lockers();
  void lock_shutdown();
  void give_back_id(Locker& locker);
  uint64_t start_time();

  DB_ENV* lockenv_ = nullptr;
  std::optional<LockerTable> table_;
  int open_failure_ = 0;
  pid_t opener_ = 0;
  bool shut_down_ = false;
  std::set<Locker*> lockers_;
  pid_t start_time_of_ = 0;  // the process whose start time is `start_time_`
  uint64_t start_time_ = 0;
  std::condition_variable attempt_ended_;
  std::atomic<std::chrono::steady_clock::rep> last_clean_up_ = 0;
};

int LockManager::env_init(OnNoManager on_failure) {
  if (!lockenv_ && open_failure_ == 0) {
    std::atexit([] { immortal<LockManager>().lock_shutdown(); });
    open_failure_ = open_environment(lockenv_, table_);
    if (open_failure_ == 0) {
      opener_ = cached_process_id();
    } else {
      if (lockenv_) lockenv_->close(lockenv_, 0);
      lockenv_ = nullptr;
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

  // An id inherited through fork() is not used again: under one id, parent and child would both get the lock.
  u_int32_t id = 0;
  if (const int code = lockenv_->lock_id(lockenv_, &id)) return code;
  locker.slot_ = table_->enter({id, cached_process_id(), start_time()});
  if (!locker.slot_) {
    lockenv_->lock_id_free(lockenv_, id);
    return ENOSPC;
  }
  locker.id_ = id;
  locker.process_ = cached_process_id();
  locker.state_ = State::kFree;
  lockers_.insert(&locker);
  return 0;
}

// One request, which does not wait.
int LockManager::attempt(Locker& locker, DBT& key) {
  std::unique_lock guard(manager_mutex);
  if (shut_down_) return ESHUTDOWN;
  locker.state_ = State::kWaiting;
  guard.unlock();
  const int code =
      lockenv_->lock_get(lockenv_, locker.id_, DB_LOCK_NOWAIT, &key, DB_LOCK_WRITE, &locker.lock_);
  guard.lock();

  locker.state_ = code == 0 && !shut_down_ ? State::kHeld : State::kFree;
  if (!shut_down_) return code == DB_LOCK_DEADLOCK || code == DB_LOCK_NOTGRANTED ? EAGAIN : code;
  if (code == 0) lockenv_->lock_put(lockenv_, &locker.lock_);
  attempt_ended_.notify_all();
  return ESHUTDOWN;
}

int LockManager::acquire(Locker& locker, std::span<const std::byte> object, Wait wait) {
  DBT key{};
  key.data = const_cast<std::byte*>(object.data());
  key.size = static_cast<u_int32_t>(object.size());
  LockerTable::Bucket& bucket = table_->bucket_of(object);
  locker.bucket_ = &bucket;

  for (;;) {
    const uint32_t seen = bucket.releases();
    const int code = attempt(locker, key);
    if (code != EAGAIN) return code;
    if (release_dead_lockers()) continue;
    if (wait == Wait::kNo) return EAGAIN;
    bucket.wait(seen, kLookAgain);
  }
}

// At most once per look of a waiter, since it reads the whole table. True when it released a lock.
bool LockManager::release_dead_lockers() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto last = last_clean_up_.load();
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLookAgain).count();
  if (now - last < interval || !last_clean_up_.compare_exchange_strong(last, now)) return false;

  // The exit handler must not close the environment under it.
  const std::lock_guard guard(manager_mutex);
  if (shut_down_) return false;
  bool released = false;
  table_->remove_dead(cached_process_id(), [&](u_int32_t id) {
    DB_LOCKREQ all{};
    all.op = DB_LOCK_PUT_ALL;
    lockenv_->lock_vec(lockenv_, id, 0, &all, 1, nullptr);
    lockenv_->lock_id_free(lockenv_, id);
    released = true;
  });
  return released;
}

bool LockManager::release(Locker& locker) {
  std::unique_lock guard(manager_mutex);
  const State state = locker.state_.exchange(State::kFree);
  if (state == State::kHeld) lockenv_->lock_put(lockenv_, &locker.lock_);
  if (shut_down_) give_back_id(locker);
  guard.unlock();
  if (state == State::kHeld) locker.bucket_->announce_release();
  return state == State::kHeld || state == State::kRevoked;
}

void LockManager::retire(Locker& locker) {
  const std::lock_guard guard(manager_mutex);
  if (!locker.is_engaged()) give_back_id(locker);
  lockers_.erase(&locker);
}

// Learnt once in each process, a child's included; 0 when it cannot be.
uint64_t LockManager::start_time() {
  if (start_time_of_ != cached_process_id()) {
    start_time_of_ = cached_process_id();
    start_time_ = LockerTable::start_time_of(start_time_of_).value_or(0);
  }
  return start_time_;
}

// The ids outlive the process, and restarting workers would use them up.
void LockManager::give_back_id(Locker& locker) {
  if (locker.id() == 0) return;
  table_->remove(*locker.slot_);
  lockenv_->lock_id_free(lockenv_, locker.id_.exchange(0));
}

void LockManager::lock_shutdown() {
  std::unique_lock guard(manager_mutex);
  shut_down_ = true;
  if (!lockenv_) return;
  // A request that is under way would be granted after this process has gone, and never released.
  attempt_ended_.wait_for(guard, std::chrono::seconds(2),
                          [&] { return std::ranges::none_of(lockers_, is_waiting); });

  bool in_use = false;
  for (Locker* locker : lockers_) {
    if (locker->id() != 0 && locker->state_ == State::kHeld && locker->at_exit_ == Locker::AtExit::kRelease) {
      lockenv_->lock_put(lockenv_, &locker->lock_);
      locker->bucket_->announce_release();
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

int Locker::enrol(OnNoManager on_failure) { return immortal<LockManager>().enrol(*this, on_failure); }

int Locker::acquire(std::span<const std::byte> object, Wait wait) {
  return immortal<LockManager>().acquire(*this, object, wait);
}

bool Locker::release() { return immortal<LockManager>().release(*this); }

u_int32_t Locker::id() const { return process_ == cached_process_id() ? id_.load() : 0; }

const char* error_text(int code) { return PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT); }

}  // namespace drovane::lock
