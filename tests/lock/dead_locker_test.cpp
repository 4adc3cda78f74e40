#include <fcntl.h>

#include <thread>

#include "lock_fixture.h"

namespace drovane::test {
namespace {

enum class Kind { kFileLock, kLockManagerMutex };
enum class Death { kOfTheHolder, kOfAWaiter };

struct Case {
  Kind kind;
  Death death;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << (c.kind == Kind::kFileLock ? "FileLock" : "LockManagerMutex")
       << (c.death == Death::kOfTheHolder ? "OfTheHolder" : "OfAWaiter");
}

// One lock of either kind, taken and released by whichever process calls these.
class DeadLocker : public LockFixture, public ::testing::WithParamInterface<Case> {
 protected:
  int take() const {
    if (GetParam().kind == Kind::kFileLock) {
      fd_ = open(path("mailbox").c_str(), O_RDWR | O_CREAT, 0600);
      return lock_blocking(fd_);
    }
    mutex_ = db_globalmutex_open("queue");
    return db_globalmutex_hold(mutex_);
  }

  void release() const {
    if (GetParam().kind == Kind::kFileLock) {
      lock_unlock(fd_);
    } else {
      db_globalmutex_release(mutex_);
    }
  }

  // True when a new process gets the lock, waiting for it as long as it takes.
  bool taken_by_a_new_process() const {
    ChildProcess taker([&] { return take(); });
    if (!eventually([&] { return !taker.running(); })) return false;
    return taker.wait() == 0;
  }

 private:
  mutable int fd_ = -1;
  mutable DbGlobalMutex* mutex_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(, DeadLocker,
                         ::testing::Values(Case{Kind::kFileLock, Death::kOfTheHolder},
                                           Case{Kind::kFileLock, Death::kOfAWaiter},
                                           Case{Kind::kLockManagerMutex, Death::kOfTheHolder},
                                           Case{Kind::kLockManagerMutex, Death::kOfAWaiter}));

TEST_P(DeadLocker, LeavesTheLockToTheNextProcess) {
  const Shared<std::atomic<bool>> held;
  const Shared<std::atomic<bool>> may_release;
  ChildProcess holder([&] {
    *held = take() == 0;
    eventually([&] { return may_release->load(); });
    release();
    return pause();
  });
  ASSERT_TRUE(eventually([&] { return held->load(); }));

  if (GetParam().death == Death::kOfTheHolder) {
    // Not yet collected by its parent, which a daemon may take its time to do.
    holder.kill(SIGKILL);
  } else {
    const Shared<std::atomic<bool>> waiting;
    ChildProcess waiter([&] {
      *waiting = true;
      return take();
    });
    ASSERT_TRUE(eventually([&] { return waiting->load(); }));
    // Long enough for the waiter to have queued its request.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waiter.kill(SIGKILL);
    waiter.wait();
    *may_release = true;
  }
  EXPECT_TRUE(taken_by_a_new_process());
}

}  // namespace
}  // namespace drovane::test
