// State that stays usable in a child, whatever the parent's other threads were doing at the fork.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>

namespace drovane {

// getpid() without the system call.
pid_t cached_process_id();

// Makes fork() wait for `Mutex`, so that the child finds it free and what it guards whole. It is for short
// holds. Call this once; fork() takes the mutexes in the reverse order of the calls.
template <std::mutex& Mutex>
bool hold_across_fork() {
  return pthread_atfork([] { Mutex.lock(); }, [] { Mutex.unlock(); }, [] { Mutex.unlock(); }) == 0;
}

// A mutex among the threads of one process that is free again in a child. It is for long holds, which a fork
// cannot wait for, and so must guard nothing that could be left half changed.
class ProcessMutex {
 public:
  bool try_lock() {
    const pid_t self = cached_process_id();
    return holder_.exchange(self) != self;
  }

  void lock() {
    while (!try_lock()) holder_.wait(cached_process_id());
  }

  void unlock() {
    holder_ = 0;
    holder_.notify_one();
  }

 private:
  std::atomic<pid_t> holder_ = 0;
};

}  // namespace drovane
