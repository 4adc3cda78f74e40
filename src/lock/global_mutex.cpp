#include <drovane/lock.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>

#include "base/assertion.h"
#include "base/text.h"
#include "lock/lock_directory.h"
#include "platform/fork.h"
#include "platform/mapped_file.h"
#include "platform/truncation_guard.h"

namespace drovane::lock {
namespace {

// The whole of a mutex file.
struct GlobalMutexShmem {
  pthread_mutex_t mutex;
  std::atomic<uint32_t> initialised;
  pid_t pid;
  pthread_t tid;
  uint32_t reserved;
};

GlobalMutexShmem* shmem_of(const MappedFile& map) { return reinterpret_cast<GlobalMutexShmem*>(map->base); }

bool initialise(GlobalMutexShmem& shmem) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const Handle<pthread_mutexattr_t, pthread_mutexattr_destroy> owner(&attributes);
  if (pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) != 0 ||
      pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) != 0 ||
      pthread_mutex_init(&shmem.mutex, &attributes) != 0) {
    return false;
  }
  shmem.pid = 0;
  shmem.tid = 0;
  shmem.initialised = 1;
  return true;
}

// The lock that lockf() takes, but owned by the descriptor, so that it also keeps this process's threads
// apart.
bool set_whole_file_lock(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  return TEMP_FAILURE_RETRY(fcntl(fd, F_OFD_SETLKW, &request)) == 0;
}

bool initialise_once(GlobalMutexShmem& shmem, const std::string& setup_path) {
  // The set-up file comes and goes with every opener, so one that finds the mutex made does without it.
  if (shmem.initialised) {
    unlink(setup_path.c_str());
    return true;
  }
  const UniqueFd setup = open_shared_file(setup_path, 0);
  if (!setup || !set_whole_file_lock(setup.get(), F_WRLCK)) return false;
  const bool ready = shmem.initialised || initialise(shmem);
  set_whole_file_lock(setup.get(), F_UNLCK);
  if (!ready) return false;
  unlink(setup_path.c_str());
  return true;
}

// A waiter that is killed just after it was woken can take the wake-up with it, so nobody sleeps for good.
int wait_for(pthread_mutex_t& mutex, const TruncationGuard& guard) {
  int result = pthread_mutex_trylock(&mutex);
  while ((result == EBUSY || result == ETIMEDOUT) && !guard.cut()) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    ++deadline.tv_sec;
    result = pthread_mutex_timedlock(&mutex, &deadline);
  }
  return result;
}

}  // namespace
}  // namespace drovane::lock

using namespace drovane;
using namespace drovane::lock;

struct GlobalMutex {
 public:
  explicit GlobalMutex(MappedFile map)
      : shmem_(shmem_of(map)), map_(std::move(map)), guard_(map_->base, map_->length) {}

  // The holder's list of robust mutexes leads through the mapping, so a held one has to stay mapped.
  ~GlobalMutex() {
    if (held_) map_->base = nullptr;
  }

  // A file that was cut short under the mapping excludes nobody any more: the handle refuses from then on.
  int hold() { return usable() ? become_holder(wait_for(shmem_->mutex, guard_)) : -1; }
  int try_hold() { return usable() ? become_holder(pthread_mutex_trylock(&shmem_->mutex)) : -1; }

  int release() {
    const pid_t holder = shmem_->pid;
    const pthread_t holder_thread = shmem_->tid;
    if (!usable()) {
      held_ = false;
      return -1;
    }
    DROVANE_ASSERT_AS(holder == cached_process_id(), "shmem->pid == getpid()");
    DROVANE_ASSERT_AS(holder_thread == pthread_self(), "shmem->tid == pthread_self()");
    shmem_->pid = 0;
    shmem_->tid = 0;
    held_ = false;
    return pthread_mutex_unlock(&shmem_->mutex) == 0 ? 0 : -1;
  }

 private:
  // Touches the mapping first, so that a file cut short is found here, where the fault is harmless, and not
  // inside a system call of the threads library, which would end the process.
  bool usable() const {
    static_cast<void>(shmem_->initialised.load());
    return !guard_.cut();
  }

  int become_holder(int lock_result) {
    if (!usable()) return -1;
    if (lock_result == EOWNERDEAD) {
      pthread_mutex_consistent(&shmem_->mutex);
    } else if (lock_result == 0) {
      DROVANE_ASSERT_AS(!shmem_->pid && !shmem_->tid, "!shmem->pid && !shmem->tid");
    } else {
      return -1;
    }
    shmem_->pid = cached_process_id();
    shmem_->tid = pthread_self();
    held_ = true;
    return 0;
  }

  GlobalMutexShmem* const shmem_;
  MappedFile map_;
  const TruncationGuard guard_;
  bool held_ = false;
};

GlobalMutex* globalmutex_open(const char* name) noexcept {
  const std::string path = named_file_path(name);
  const UniqueFd file = open_shared_file(path, sizeof(GlobalMutexShmem));
  if (!file) return nullptr;
  MappedFile map(map_refresh(file.get(), 0, 1, sizeof(GlobalMutexShmem)));
  if (!map || !initialise_once(*shmem_of(map), path + ".lock")) return nullptr;
  return std::make_unique<GlobalMutex>(std::move(map)).release();
}

int globalmutex_hold(GlobalMutex* mutex) noexcept { return mutex->hold(); }

int globalmutex_try(GlobalMutex* mutex) noexcept { return mutex->try_hold(); }

int globalmutex_release(GlobalMutex* mutex) noexcept { return mutex->release(); }

void globalmutex_close(GlobalMutex* mutex) noexcept { delete mutex; }
