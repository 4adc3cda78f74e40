/*
 * Checks that several processes and threads can share one log file without losing lines, also when
 * one of them forks, exits or is killed at a bad moment. Most tests start child processes that
 * write numbered or fixed texts, wait for them and then count or compare the lines in the log
 * directory. The parameterized tests run once for each way of taking turns. Where timing matters,
 * a flag or counter shows that a writer has reached the critical state before the test goes on.
 */
#include <drovane/lock.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include "log_fixture.h"
#include "support/shared_memory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;

using SharedLog = BusyLogFixture;
using KilledWriter = LogFixture;

INSTANTIATE_TEST_SUITE_P(, SharedLog, ::testing::Values(Turns::kByNamedMutex, Turns::kByFileLock));

TEST_P(SharedLog, LosesRepeatsAndTearsNoLineThroughManyRollovers) {
  constexpr size_t kWriters = 6;
  constexpr int kLines = 500;
  std::vector<ChildProcess> writers;
  for (size_t writer = 0; writer < kWriters; ++writer) {
    // Half of the writers set the log up themselves; the others inherit it, open.
    if (writer == kWriters / 2) hvlog(start(), HVLOG_ERROR, "parent");
    // The child works on its own copy of the parent's memory, so its writer number stays the same
    // while the parent's loop goes on.
    writers.emplace_back([&] {
      start();
      for (int line = 0; line < kLines; ++line) hvlog(nullptr, HVLOG_ERROR, "%zu %d end", writer, line);
      return 0;
    });
  }
  for (ChildProcess& writer : writers) EXPECT_EQ(writer.wait(), 0);

  // Holds the line number due next from each writer. For "3 17 end", writer 3 must be due 17; a
  // lost, repeated or torn line breaks the match at that point.
  std::vector<int> next(kWriters);
  for (const std::string& text : all_texts()) {
    if (text == "parent") continue;
    const size_t writer = std::stoul(text);
    ASSERT_EQ(text, std::to_string(writer) + " " + std::to_string(next.at(writer)++) + " end");
  }
  EXPECT_EQ(next, std::vector(kWriters, kLines));
  // Proves that the files did roll many times; without that, the check above would show little.
  EXPECT_GT(files().size(), 40U);
}

TEST_P(SharedLog, KeepsEveryLineOfWritersWithoutTheLock) {
  constexpr size_t kWriters = 4;
  constexpr size_t kLines = 2000;
  hvlog(start(), HVLOG_ERROR, "parent");
  // Closes the default log again, so the children set up their own on a file that already exists.
  hvlog_close(start());
  std::vector<ChildProcess> writers;
  for (size_t i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      start();
      for (size_t line = 0; line < kLines; ++line) hvlog(nullptr, HVLOG_ERROR | HVLOG_NOLOCK, "line");
      return 0;
    });
  }
  for (ChildProcess& writer : writers) writer.wait();
  // Counts in the current file alone: writers without the lock do not roll, although 8000 lines
  // far exceed the limit of 4000 bytes.
  EXPECT_EQ(std::ranges::count(texts(), "line"), kWriters * kLines);
}

TEST_P(SharedLog, ServesAChildForkedWhileThreadsWrite) {
  constexpr int kChildren = 20;
  // Without rollovers the thread does not allocate, and the sanitizers' allocator does not survive a fork.
  configure(start(), {{"maxlogfilesize", "1000000000"}});
  std::atomic<bool> writing = false;
  std::jthread busy([&](const std::stop_token& stop) {
    // The flag is set after the first line, so the forks below begin when the thread is already
    // writing.
    for (; !stop.stop_requested(); writing = true) hvlog(nullptr, HVLOG_ERROR, "parent");
  });
  ASSERT_TRUE(eventually([&] { return writing.load(); }));
  for (int i = 0; i < kChildren; ++i) {
    ChildProcess child([] { return hvlog(nullptr, HVLOG_ERROR, "child"), 0; });
    // Waits with a time limit, so that a child stuck on a lock its parent held at the fork fails
    // the test instead of hanging it.
    ASSERT_TRUE(eventually([&] { return !child.running(); }));
  }
  // Assigning an empty thread stops and joins the old one, so the files are at rest when they are
  // counted.
  busy = {};
  EXPECT_EQ(std::ranges::count(all_texts(), "child"), kChildren);
}

TEST_P(SharedLog, OutlivesAnExitWhileThreadsAndExitHandlersWrite) {
  StderrCapture output;
  ChildProcess daemon([&]() -> int {
    // Exit handlers run in reverse order of registration. This one is registered before the log is
    // set up and so runs last; its line is expected on stderr, while that of the later handler
    // must still reach the log.
    std::atexit([] { hvlog(nullptr, HVLOG_ERROR, "after the log"); });
    start();
    std::atexit([] { hvlog(nullptr, HVLOG_ERROR, "after the locks"); });
    // Static, because the detached threads go on using it while the process exits.
    static std::atomic<int> lines = 0;
    for (const int flags : {0, 0, +HVLOG_NOLOCK}) {
      std::thread([flags] {
        for (;; ++lines) hvlog(nullptr, flags, "busy");
      }).detach();
    }
    // Lets the threads get into full swing, so that the exit falls among their writes.
    eventually([] { return lines > 500; });
    std::exit(0);
  });
  EXPECT_EQ(daemon.wait(), 0);
  EXPECT_THAT(output.take(), ::testing::HasSubstr("after the log\n"));

  // The exit must not leave the lock taken, or this line would wait for it.
  hvlog(start(), HVLOG_ERROR, "next process");
  EXPECT_THAT(all_texts(), ::testing::IsSupersetOf({"after the locks", "next process"}));
}

TEST_F(KilledWriter, DoesNotStopTheOthers) {
  start();
  // Lies in shared memory, since the parent could not see a plain variable change in the child.
  const Shared<std::atomic<bool>> holding;
  ChildProcess victim([&] {
    *holding = globalmutex_hold(globalmutex_open("hvlog_mutex_imap")) == 0;
    return pause();
  });
  ASSERT_TRUE(eventually([&] { return holding->load(); }));

  // This line needs the lock that the victim holds, so it waits in its own thread. The line
  // without the lock passes it, which fixes the order "before", "after".
  std::jthread waiting([] { hvlog(nullptr, HVLOG_ERROR, "after"); });
  hvlog(nullptr, HVLOG_ERROR | HVLOG_NOLOCK, "before");
  // The signal cannot be caught, so the victim has no chance to release the lock itself.
  victim.kill(SIGKILL);
  waiting.join();
  EXPECT_THAT(all_texts(), ElementsAre("before", "after"));
}

// As when root made the lock directory before the workers gave up root.
TEST(UnusableLockDirectory, LeavesTheLogWorking) {
  Instance instance;
  const TempDir locks;
  // Leaves the directory writable by its owner alone, so a worker that has given up root can
  // create nothing in it.
  chmod(locks.path().c_str(), 0755);
  instance.set({{"local.instance.lockdir.path", locks.path()}});
  const std::string directory = instance.directory().path("log");
  // Runs in a child, because giving up root could not be undone for the tests that follow.
  ChildProcess worker([&] {
    become_ordinary_user(instance.directory().path());
    configure(nullptr, {{"logdir", directory}, {"servicename", "imap"}});
    hvlog(nullptr, HVLOG_ERROR, "first");
    hvlog(nullptr, HVLOG_ERROR, "second");
    // Without a lock nothing is rolled, but the file may still go by hand.
    if (std::rename((directory + "/imap").c_str(), (directory + "/moved").c_str()) != 0) return 1;
    // The log must notice that its file has been renamed and make a new one under the old name.
    hvlog(nullptr, HVLOG_ERROR, "third");
    return 0;
  });
  EXPECT_EQ(worker.wait(), 0);
  EXPECT_THAT(read_file(directory + "/moved"),
              ::testing::MatchesRegex("(.*\n)?.*General Critical: cannot open locking subsystem: .*\n"
                                      ".*Error: first\n.*Error: second\n"));
  EXPECT_THAT(read_file(directory + "/imap"), ::testing::MatchesRegex(".*Error: third\n"));
}

}  // namespace
}  // namespace drovane::test
