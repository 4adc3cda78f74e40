/*
 * Raises SIGHUP in this process, compares what the handler prints, and follows the flag that
 * check_signal_handler() returns through raising, unsetting and setting the handler again.
 */
#include <drovane/signals.h>
#include <gtest/gtest.h>

#include <csignal>

#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

TEST(SignalFlag, StaysUpUntilTheHandlerIsSetAgain) {
  StderrCapture output;
  ASSERT_EQ(set_signal_handler(SIGHUP, "replaced"), 0);
  ASSERT_EQ(set_signal_handler(SIGHUP, "100%s;"), 0);
  EXPECT_EQ(check_signal_handler(SIGHUP), 0);
  raise(SIGHUP);
  raise(SIGHUP);
  // A percent sign in the message is printed as it is, not taken as a format.
  EXPECT_EQ(output.take(), "100%s;100%s;");
  EXPECT_EQ(check_signal_handler(SIGHUP), 1);
  EXPECT_EQ(unset_signal_handler(SIGHUP), SIGHUP);
  EXPECT_EQ(check_signal_handler(SIGHUP), 1);

  ASSERT_EQ(set_signal_handler(SIGHUP, nullptr), 0);
  EXPECT_EQ(unset_signal_handler(SIGHUP), 0);
  EXPECT_EXIT(raise(SIGHUP), ::testing::KilledBySignal(SIGHUP), "");
}

TEST(SignalFlag, RefusesWhatItCannotHandle) {
  StderrCapture output;
  for (const int number : {-1, 40, SIGKILL}) {
    EXPECT_EQ(set_signal_handler(number, "message"), -1);
    EXPECT_EQ(unset_signal_handler(number), -1);
    EXPECT_EQ(check_signal_handler(number), 0);
  }
  // The three refused numbers print one line between them.
  EXPECT_EQ(output.take(), "signal: Invalid argument\n");
}

}  // namespace
}  // namespace drovane::test
