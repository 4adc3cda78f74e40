#include <drovane/lock.h>

#include <cerrno>
#include <memory>
#include <string>

#include "base/assertion.h"
#include "lock/lock_manager.h"
#include "platform/fork.h"

using namespace drovane;
using namespace drovane::lock;

struct DbGlobalMutex {
 public:
  // A failure to enrol is reported by the attempts to hold, which try it again.
  explicit DbGlobalMutex(const char* name) : name_(name) { locker_.enrol(); }

  int hold() {
    local_mutex_.lock();
    return take_named_lock(Wait::kYes);
  }

  int try_hold() { return local_mutex_.try_lock() ? take_named_lock(Wait::kNo) : EBUSY; }

  void release() {
    const bool was_held = locker_.release();
    DROVANE_ASSERT_AS(was_held, "gm->lockIsHeld");
    local_mutex_.unlock();
  }

 private:
  int take_named_lock(Wait wait) {
    int code = locker_.enrol();
    if (code == 0) code = locker_.acquire(std::as_bytes(std::span(name_.c_str(), name_.size() + 1)), wait);
    if (code != 0) local_mutex_.unlock();
    return code;
  }

  const std::string name_;
  // The process's threads share the locker, so the lock manager alone would not keep them apart.
  ProcessMutex local_mutex_;
  Locker locker_{Locker::Kind::kName, Locker::AtExit::kKeep};
};

DbGlobalMutex* db_globalmutex_open(const char* name) noexcept {
  return std::make_unique<DbGlobalMutex>(name).release();
}

int db_globalmutex_hold(DbGlobalMutex* mutex) noexcept { return mutex->hold(); }

int db_globalmutex_try(DbGlobalMutex* mutex) noexcept { return mutex->try_hold(); }

int db_globalmutex_release(DbGlobalMutex* mutex) noexcept {
  mutex->release();
  return 0;
}

void db_globalmutex_close(DbGlobalMutex* mutex) noexcept { delete mutex; }
