#include <fcntl.h>

#include <filesystem>
#include <thread>

#include "lock_fixture.h"
#include "support/shared_memory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class FileLock : public LockFixture {
 protected:
  int open_file(std::string_view name = "mailbox") const {
    return open(path(name).c_str(), O_RDWR | O_CREAT, 0600);
  }

  // The error number of an attempt, which leaves no lock behind.
  static int probe(int fd) {
    if (lock_nonblocking(fd) != 0) return errno;
    lock_unlock(fd);
    return 0;
  }
};

TEST_F(FileLock, IsOnTheFileWhateverTheDescriptorOrName) {
  const int fd = open_file();
  std::filesystem::create_hard_link(path("mailbox"), path("link"));
  ASSERT_EQ(lock_blocking(fd), 0);
  EXPECT_EQ(probe(open_file()), EAGAIN);
  EXPECT_EQ(probe(open_file("link")), EAGAIN);
  EXPECT_EQ(probe(open_file("other")), 0);
  EXPECT_EQ(probe(-1), EBADF);
  lock_unlock(fd);
  EXPECT_EQ(probe(open_file("link")), 0);
}

// Each lock held at one time takes a descriptor: a process that has none left gets an error, not a hang.
TEST_F(FileLock, FailsWithoutADescriptorAndWorksOnceOneIsFree) {
  EXPECT_EQ(in_child([&] {
              const int held = open_file();
              const int other = open_file("other");
              if (lock_blocking(held) != 0) return 1;
              int last = -1;
              for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) last = fd;
              if (lock_blocking(other) == 0 || errno != EMFILE) return 2;
              close(last);
              if (lock_blocking(other) != 0) return 3;
              lock_unlock(other);
              lock_unlock(held);
              return 0;
            }),
            0);
}

TEST_F(FileLock, MisuseStopsTheProcess) {
  const int fd = open_file();
  EXPECT_DEATH(lock_unlock(fd), R"(: lock_fd\[fd\].lockIsHeld)");
  EXPECT_DEATH((lock_blocking(fd), lock_blocking(fd)), R"(!lock_fd\[fd\].lockIsHeld)");
}

TEST_F(FileLock, ExcludesAChildWhoseExitLeavesTheParentsLockAlone) {
  const int fd = open_file();
  ASSERT_EQ(lock_blocking(fd), 0);
  EXPECT_EQ(in_exiting_child([&] { return probe(fd); }), EAGAIN);
  EXPECT_EQ(in_exiting_child([] { return 0; }), 0);
  EXPECT_EQ(probe(open_file()), EAGAIN);
  lock_unlock(fd);
  EXPECT_EQ(in_exiting_child([&] { return probe(fd); }), 0);
}

TEST_F(FileLock, ServesADaemonWhoseParentOpenedTheLockManagerAndLeft) {
  const Shared<std::atomic<int>> result;
  *result = -1;
  in_exiting_child([&] {
    probe(open_file());
    const pid_t parent = getpid();
    if (fork() != 0) return 0;
    eventually([&] { return getppid() != parent; });
    *result = lock_blocking(open_file()) == 0 ? probe(open_file()) : errno;
    _exit(0);
  });
  EXPECT_TRUE(eventually([&] { return *result != -1; }));
  EXPECT_EQ(*result, EAGAIN);
}

// A daemon's child closes every descriptor when it detaches, and the numbers come back for other files.
TEST_F(FileLock, ExcludesOthersAfterAChildClosedAllItsDescriptors) {
  const Shared<std::atomic<int>> stage;
  EXPECT_EQ(probe(open_file()), 0);
  ChildProcess daemon([&] {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    for (int i = 0; i < 64; ++i) open_file("other");
    if (lock_blocking(open_file()) != 0) return 1;
    *stage = 1;
    eventually([&] { return *stage == 2; });
    return 0;
  });
  ASSERT_TRUE(eventually([&] { return *stage == 1; }));
  EXPECT_EQ(probe(open_file()), EAGAIN);
  *stage = 2;
  EXPECT_EQ(daemon.wait(), 0);
}

TEST_F(FileLock, ExitReleasesLocksAndLockersButLaterHandlersDoNoHarm) {
  static const int fd = open_file();
  const auto worker = [] {
    std::atexit([] {
      lock_unlock(fd);
      if (probe(fd) != ESHUTDOWN) _exit(2);
    });
    db_globalmutex_close(db_globalmutex_open("closed"));
    static DbGlobalMutex* const left_open = db_globalmutex_open("left open");
    return left_open ? lock_nonblocking(fd) : 1;
  };
  EXPECT_EQ(in_exiting_child(worker), 0);
  EXPECT_EQ(probe(fd), 0);
}

TEST_F(FileLock, ExitWithdrawsTheRequestOfAWaitingThread) {
  const int fd = open_file();
  ASSERT_EQ(lock_blocking(fd), 0);
  const auto worker = [&] {
    std::thread([fd] { lock_blocking(fd); }).detach();
    return eventually([&] { return someone_waits_for_a_lock(); }) ? 0 : 1;
  };
  EXPECT_EQ(in_exiting_child(worker), 0);
  lock_unlock(fd);
  EXPECT_EQ(probe(fd), 0);
}

TEST_F(FileLock, RecoveryClearsTheLockDirectory) {
  const int fd = open_file();
  ChildProcess other = holder([&] {
    globalmutex_open("queue");
    lock_blocking(fd);
  });
  EXPECT_EQ(in_child([&] { return probe(fd); }), EAGAIN);

  for (const char* name : {"lock/gm_queue.lock", "lock/unrelated"}) open_file(name);
  lock_recover();
  EXPECT_THAT(list_directory(path("lock")), ElementsAre("unrelated"));
  EXPECT_EQ(probe(fd), 0);
}

TEST_F(FileLock, AnUnusableDirectoryEndsTheProcess) {
  instance_.set({{"local.instance.lockdir.path", path("missing/lock")}});
  lock_recover();
  EXPECT_EXIT(lock_blocking(open_file()), ::testing::ExitedWithCode(1),
              "General Critical: cannot open locking subsystem: No such file or directory");
}

TEST_F(FileLock, ReopenFollowsAReplacedPath) {
  const int fd = open_file();
  EXPECT_EQ(lock_reopen(fd, path("mailbox").c_str(), nullptr, nullptr), fd);
  lock_unlock(fd);

  std::filesystem::rename(instance_.directory().write("new", "12345"), path("mailbox"));
  struct stat status {};
  const int reopened = lock_reopen(fd, path("mailbox").c_str(), &status, nullptr);
  ASSERT_GE(reopened, 0);
  EXPECT_EQ(status.st_size, 5);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(probe(open_file()), EAGAIN);
}

TEST_F(FileLock, ReopenNamesTheFailedStepAndHoldsNothing) {
  const int fd = open_file();
  const std::tuple<int, const char*, const char*, int> cases[] = {{-1, "mailbox", "locking", EBADF},
                                                                  {fd, "removed", "stating", ENOENT},
                                                                  {fd, "config", "opening", EISDIR}};
  for (const auto& [descriptor, name, expected_step, expected_error] : cases) {
    const char* step = nullptr;
    EXPECT_EQ(lock_reopen(descriptor, path(name).c_str(), nullptr, &step), -1);
    EXPECT_EQ(errno, expected_error);
    EXPECT_STREQ(step, expected_step);
    EXPECT_EQ(probe(fd), 0);
  }
}

TEST_F(FileLock, SearchNamesTheHolder) {
  const int fd = open_file();
  ASSERT_EQ(lock_blocking(fd), 0);
  // A process numbers its lockers from 1, under the low half of its id.
  const unsigned locker = (static_cast<unsigned>(getpid()) & 0xFFFF) << 16 | 1;
  StderrCapture output;
  searchlock(locker);
  searchlock(locker + 1);
  EXPECT_THAT(output.take(), HasSubstr(": fd " + std::to_string(fd) + " pid " + std::to_string(getpid()) +
                                       " thread " + std::to_string(gettid()) + "\nNot found\n"));
}

}  // namespace
}  // namespace drovane::test
