#include <drovane/platform/runtime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/child_process.h"
#include "support/files.h"

namespace drovane::test {
namespace {

TEST(ReaderLock, AWriterGetsThroughReadersThatAlwaysOverlap) {
  OvraReaderLock* lock = readerlock_open();
  std::atomic<int> reads = 0;
  bool written = false;
  {
    std::vector<std::jthread> readers;
    for (int i = 0; i < 6; ++i) {
      readers.emplace_back([&] {
        for (bool done = false; !done; ++reads) {
          readerlock_read(lock);
          done = written;
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
          readerlock_readrelease(lock);
        }
      });
    }
    ASSERT_TRUE(eventually([&] { return reads > 20; }));
    readerlock_write(lock);
    written = true;
    readerlock_writerelease(lock);
  }
  readerlock_close(lock);
}

TEST(ConditionVariable, ReleasesTheMutexOnlyWhileItWaits) {
  OvraMutex* mutex = mutex_open();
  OvraCondVar* condition = condvar_open();
  bool ready = false;

  mutex_hold(mutex);
  std::thread signaller([&] {
    mutex_hold(mutex);
    ready = true;
    condvar_signal(condition);
    mutex_release(mutex);
  });
  while (!ready) condvar_wait(condition, mutex);
  signaller.join();
  std::thread([&] { EXPECT_NE(mutex_try(mutex), 0); }).join();
  mutex_release(mutex);

  condvar_close(condition);
  mutex_close(mutex);
}

TEST(Threads, EachHasItsOwnIdAndSlotValue) {
  static OvraThreadSlot* const slot = tls_open([](void* count) { ++*static_cast<int*>(count); });
  const unsigned long own_id = thread_id();
  int cleanups = 0;
  std::thread([&] {
    EXPECT_NE(thread_id(), own_id);
    tls_set(slot, &cleanups);
    EXPECT_EQ(tls_get(slot), &cleanups);
  }).join();
  EXPECT_EQ(tls_get(slot), nullptr);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(ChildProcess([&] { return thread_id() == own_id; }).wait(), 0);
}

TEST(DynamicLoading, AFailureLeavesAnErrorNumber) {
  const TempDir directory;
  EXPECT_EQ(dynamic_load(directory.path("missing.so").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dynamic_load(directory.write("broken.so", "text").c_str()), nullptr);
  EXPECT_EQ(errno, ELIBBAD);
}

}  // namespace
}  // namespace drovane::test
