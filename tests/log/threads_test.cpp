/*
 * Checks that threads can write to the default log while another thread rolls, closes or sets it
 * up again. Writers with and without the lock run beside the main thread, which disturbs the log
 * in a loop. The threads are joined before the lines are counted across the rolled files.
 */
#include <atomic>
#include <fstream>
#include <thread>

#include "log_fixture.h"

namespace drovane::test {
namespace {

using LogThreads = BusyLogFixture;

INSTANTIATE_TEST_SUITE_P(, LogThreads, ::testing::Values(Turns::kByNamedMutex, Turns::kByFileLock));

TEST_P(LogThreads, NeverWriteToADescriptorThatWasClosedUnderThem) {
  constexpr size_t kLines = 1000;
  const std::array<int, 4> writers = {0, 0, HVLOG_NOLOCK, HVLOG_NOLOCK};
  // A line in this file would show that a writer had used a descriptor number after the log closed
  // it and someone else received it.
  const std::string bystander = instance_.directory().write("bystander", "");
  start();

  std::atomic<size_t> running = writers.size();
  std::vector<std::jthread> threads;
  for (const int flags : writers) {
    threads.emplace_back([&running, flags] {
      for (size_t i = 0; i < kLines; ++i) hvlog(nullptr, HVLOG_ERROR | flags, "line");
      --running;
    });
  }
  // Ends early when the writers are done, as further rounds would disturb nobody.
  for (int i = 0; i < 300 && running > 0; ++i) {
    hvlog_rollover(nullptr);
    // Takes the number that the log has just given up.
    const std::ofstream reuse(bystander, std::ios::app);
    start();
  }
  threads.clear();

  EXPECT_EQ(read_file(bystander), "");
  EXPECT_EQ(std::ranges::count(all_texts(), "line"), writers.size() * kLines);
}

TEST_P(LogThreads, MayWriteWhileTheDefaultLogIsClosedAndSetUpAgain) {
  // Keeps lines written while the log is closed from flooding stderr.
  hvlog_setoptions(HVLOG_OPTION_NO_STDERR);
  std::vector<std::jthread> threads;
  for (const int flags : {0, +HVLOG_NOLOCK}) {
    threads.emplace_back([flags](const std::stop_token& stop) {
      while (!stop.stop_requested()) hvlog(nullptr, flags, "line");
    });
  }
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) {
    // The line falls between setup and close in the same thread, so it must reach a file in each
    // round. Lines of the other threads may find the log closed and are not counted.
    LogSettings* log = start();
    hvlog(log, HVLOG_ERROR, "round");
    hvlog_close(log);
  }
  // Destroying the threads requests their stop and joins them.
  threads.clear();
  EXPECT_EQ(std::ranges::count(all_texts(), "round"), kRounds);
}

}  // namespace
}  // namespace drovane::test
