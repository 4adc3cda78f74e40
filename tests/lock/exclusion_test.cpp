#include <drovane/lock.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/child_process.h"
#include "support/instance.h"
#include "support/shared_memory.h"

namespace drovane::test {
namespace {

constexpr int kProcesses = 3;
constexpr int kThreads = 3;
constexpr int kRounds = 200;

// Every process sets its locks up from nothing, all at once.
class Exclusion : public ::testing::Test {
 protected:
  void count_in_threads_of_processes(const std::function<void()>& count_rounds) {
    std::vector<ChildProcess> processes;
    for (int i = 0; i < kProcesses; ++i) {
      processes.emplace_back([&] {
        std::vector<std::jthread> threads;
        for (int j = 0; j < kThreads; ++j) threads.emplace_back(count_rounds);
        return 0;
      });
    }
    for (ChildProcess& process : processes) EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(*count_, kProcesses * kThreads * kRounds);
  }

  void count_slowly() {
    const int before = *count_;
    std::this_thread::yield();
    *count_ = before + 1;
  }

  const Instance instance_;
  const Shared<std::atomic<int>> count_;
};

TEST_F(Exclusion, ByFileLock) {
  const std::string path = instance_.directory().write("mailbox", "");
  count_in_threads_of_processes([&] {
    const int fd = open(path.c_str(), O_RDWR);
    for (int i = 0; i < kRounds && lock_blocking(fd) == 0; ++i) {
      count_slowly();
      lock_unlock(fd);
    }
  });
}

TEST_F(Exclusion, ByNamedMutex) {
  count_in_threads_of_processes([&] {
    static GlobalMutex* const mutex = globalmutex_open("queue");
    for (int i = 0; i < kRounds && globalmutex_hold(mutex) == 0; ++i) {
      count_slowly();
      globalmutex_release(mutex);
    }
  });
  EXPECT_EQ(list_directory(instance_.directory().path("lock")), std::vector<std::string>{"gm_queue"});
}

TEST_F(Exclusion, ByLockManagerMutex) {
  count_in_threads_of_processes([&] {
    static DbGlobalMutex* const mutex = db_globalmutex_open("queue");
    for (int i = 0; i < kRounds && db_globalmutex_hold(mutex) == 0; ++i) {
      count_slowly();
      db_globalmutex_release(mutex);
    }
  });
}

}  // namespace
}  // namespace drovane::test
