#include <fcntl.h>
#include <linux/sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstring>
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

// A process that does nothing under the id `pid`, as one may that starts once the owner of the id has gone.
class ProcessWithId {
 public:
  explicit ProcessWithId(pid_t pid) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<uintptr_t>(&pid);
    args.set_tid_size = 1;
    pid_ = static_cast<pid_t>(syscall(SYS_clone3, &args, sizeof args));
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;) pause();
    }
  }
  ProcessWithId(const ProcessWithId&) = delete;
  ProcessWithId& operator=(const ProcessWithId&) = delete;
  ~ProcessWithId() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Process ids come round again, and a supervisor that restarts a killed worker may well give it the old id.
class DeadHolderWhoseIdIsTaken : public DeadLocker {};

INSTANTIATE_TEST_SUITE_P(, DeadHolderWhoseIdIsTaken,
                         ::testing::Values(Case{Kind::kFileLock, Death::kOfTheHolder},
                                           Case{Kind::kLockManagerMutex, Death::kOfTheHolder}));

TEST_P(DeadHolderWhoseIdIsTaken, LeavesTheLockToTheNextProcess) {
  const Shared<std::atomic<bool>> held;
  ChildProcess holder([&] {
    *held = take() == 0;
    return pause();
  });
  ASSERT_TRUE(eventually([&] { return held->load(); }));
  const pid_t id = holder.pid();
  holder.kill(SIGKILL);
  holder.wait();

  // Start times are counted in ticks of 10 ms, and the new process must not seem to have started with the
  // old.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const ProcessWithId successor(id);
  ASSERT_EQ(successor.pid(), id) << std::strerror(errno);
  EXPECT_TRUE(taken_by_a_new_process());
}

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

// A daemon forks its workers while it holds a lock. The worker lives on after the daemon is killed, with
// copies of all that the daemon had open, and must not keep the lock for it.
class DeadHolderWithALivingChild : public DeadLocker {};

INSTANTIATE_TEST_SUITE_P(, DeadHolderWithALivingChild,
                         ::testing::Values(Case{Kind::kFileLock, Death::kOfTheHolder},
                                           Case{Kind::kLockManagerMutex, Death::kOfTheHolder}));

TEST_P(DeadHolderWithALivingChild, LeavesTheLockToTheNextProcess) {
  const Shared<std::atomic<pid_t>> child;
  ChildProcess holder([&] {
    if (take() != 0) return 1;
    const pid_t forked = fork();
    if (forked == 0) {
      prctl(PR_SET_PDEATHSIG, 0);
      for (;;) pause();
    }
    *child = forked;
    return pause();
  });
  ASSERT_TRUE(eventually([&] { return child->load() > 0; }));
  holder.kill(SIGKILL);
  holder.wait();
  EXPECT_TRUE(taken_by_a_new_process());
  ::kill(*child, SIGKILL);
}

}  // namespace
}  // namespace drovane::test
