/*
 * Checks named mutexes, which have a file each in the lock directory, and the lock manager's
 * mutexes. Contention comes from child processes: the test holds a mutex while a child tries it,
 * or a child ends while holding it and the next taker must succeed. A child's result comes back as
 * its exit status, which is how error numbers such as EAGAIN reach the test.
 */
#include <cstring>
#include <filesystem>

#include "lock_fixture.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;

using NamedMutex = LockFixture;
using LockManagerMutex = LockFixture;

TEST_F(NamedMutex, IsOneFileThatRecordsItsHolder) {
  instance_.set({{"local.instance.lockdir.path", path("made")}});
  // The slash and the backslash each become an underscore, giving gm_.._b_c, so the name cannot
  // lead out of the lock directory.
  GlobalMutex* mutex = globalmutex_open("../b\\c");
  ASSERT_EQ(globalmutex_hold(mutex), 0);
  EXPECT_THAT(list_directory(path("made")), ElementsAre("gm_.._b_c"));

  // Skips the pthread mutex at the start of the file. The rest is compared byte for byte, so the
  // order and the widths of the fields matter; a release clears the holder's process and thread
  // but leaves the leading 1.
  const auto fields = [&] { return read_file(path("made/gm_.._b_c")).substr(sizeof(pthread_mutex_t)); };
  const auto bytes = [](auto value) { return std::string(reinterpret_cast<char*>(&value), sizeof value); };
  EXPECT_EQ(fields(), bytes(1) + bytes(getpid()) + bytes(pthread_self()) + bytes(0L));
  EXPECT_EQ(globalmutex_release(mutex), 0);
  EXPECT_EQ(fields(), bytes(1) + bytes(0) + bytes(0L) + bytes(0L));
  globalmutex_close(mutex);

  std::filesystem::create_directory(path("made/gm_blocked"));
  EXPECT_EQ(globalmutex_open("blocked"), nullptr);
}

TEST_F(NamedMutex, BelongsToItsHolder) {
  GlobalMutex* mutex = globalmutex_open("queue");
  // The comparison turns success into exit status 1, so a status other than 0 means that the child
  // got the mutex.
  const auto taken_in_child = [&] { return in_child([&] { return globalmutex_try(mutex) == 0; }); };
  ASSERT_EQ(globalmutex_try(mutex), 0);
  EXPECT_FALSE(taken_in_child());
  // The statement runs in a forked child, whose process id is not the holder's. The test process
  // still holds the mutex afterwards and releases it itself.
  EXPECT_DEATH(globalmutex_release(mutex), R"(shmem->pid == getpid\(\))");
  globalmutex_release(mutex);
  EXPECT_TRUE(taken_in_child());
  globalmutex_close(mutex);
}

TEST_F(NamedMutex, PassesOnWhenItsHolderIsKilled) {
  GlobalMutex* mutex = globalmutex_open("queue");
  for (const auto take : {globalmutex_hold, globalmutex_try}) {
    // Not even closing the handle keeps the mutex from being recovered.
    ChildProcess victim = holder([&] {
      globalmutex_hold(mutex);
      globalmutex_close(mutex);
    });
    EXPECT_EQ(globalmutex_try(mutex), -1);
    victim.kill(SIGKILL);
    // A try does not wait, so the victim must be gone before it. A hold may start while the victim
    // is still dying, and has to wait for it.
    if (take == globalmutex_try) victim.wait();
    ASSERT_EQ(take(mutex), 0);
    EXPECT_EQ(globalmutex_release(mutex), 0);
  }
  globalmutex_close(mutex);
}

TEST_F(LockManagerMutex, TellsWhereItIsHeld) {
  DbGlobalMutex* mutex = db_globalmutex_open("queue");
  DbGlobalMutex* other = db_globalmutex_open("queue2");
  ASSERT_EQ(db_globalmutex_hold(mutex), 0);
  EXPECT_EQ(db_globalmutex_try(mutex), EBUSY);
  EXPECT_EQ(in_child([&] { return db_globalmutex_try(mutex); }), EAGAIN);
  EXPECT_EQ(db_globalmutex_try(other), 0);
  EXPECT_EQ(db_globalmutex_release(other), 0);
  EXPECT_DEATH(db_globalmutex_release(other), "gm->lockIsHeld");
  db_globalmutex_release(mutex);
  db_globalmutex_close(other);
  db_globalmutex_close(mutex);
}

TEST_F(LockManagerMutex, OutlivesTheExitHandlersButNotTheProcess) {
  static DbGlobalMutex* mutex;
  const auto take = [] {
    mutex = db_globalmutex_open("queue");
    return db_globalmutex_try(mutex);
  };
  const auto take_and_release_late = [&] {
    // Exit handlers run in reverse order of registration. Registered before take() first uses the
    // library, this one runs after any that the library registers there.
    std::atexit([] { db_globalmutex_release(mutex); });
    return take();
  };
  const auto take_and_check_late = [&] {
    std::atexit([] {
      if (db_globalmutex_try(mutex) != EBUSY) _exit(2);
    });
    return take();
  };
  EXPECT_EQ(in_exiting_child(take_and_release_late), 0);
  EXPECT_EQ(in_exiting_child(take_and_check_late), 0);
  EXPECT_EQ(in_exiting_child(take), 0);
}

}  // namespace
}  // namespace drovane::test
