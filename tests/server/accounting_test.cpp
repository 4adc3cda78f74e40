/*
 * Calls the accounting functions for connecting, logging in, selecting and closing, and compares
 * the log lines they write to the captured standard error. The fixture opens the log first, at a
 * level that lets informational lines through.
 */
#include <drovane/accounting.h>
#include <drovane/log.h>
#include <gmock/gmock.h>

#include "support/instance.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;

class Accounting : public ::testing::Test {
 protected:
  // Runs after both members are built, so the log opens with the instance's level and its output
  // is already captured.
  Accounting() { config_initlog("imap", "imapd"); }

  const Instance instance_{{{"logfile.imap.loglevel", "Information"}}};
  StderrCapture output_;
};

TEST_F(Accounting, MarksEachStageAndLetsNoClientForgeALine) {
  // Each control character becomes one "?", and "%s" is printed as it stands. A null user is shown
  // as [unauthenticated], but an empty one stays empty and leaves two spaces.
  const std::pair<void (*)(), const char*> cases[] = {
      {[] { proc_register("host\r\nx"); }, "connect host??x"},
      {[] { proc_login("host", "al\nice%s", "PLAIN", "SSL"); }, "login host al?ice%s PLAIN SSL"},
      {[] { proc_login("host", nullptr, "PLAIN", nullptr); }, "login host [unauthenticated] PLAIN "},
      {[] { proc_login("host", "", "PLAIN", "SSL"); }, "login host  PLAIN SSL"},
      {[] { proc_select("host", "alice", "IN\033BOX"); }, "select host alice IN?BOX"},
      {[] { proc_select("host", nullptr, nullptr); }, "select host [unauthenticated] [null]"}};
  for (const auto& [call, text] : cases) {
    call();
    EXPECT_THAT(output_.take(), EndsWith(std::string("]: Account Information: ") + text + "\n"));
  }
}

TEST_F(Accounting, ClosesWithTheStartTheDurationAndTheCounts) {
  // CET-1 is one hour ahead of UTC without summer time, so 1095836703, which is 7:05:03 UTC,
  // prints as 8:05:03.
  setenv("TZ", "CET-1", 1);
  tzset();
  proc_cleanup("host\n", "", 3, 0, 1200, 1095836703);
  EXPECT_THAT(output_.take(), ContainsRegex(R"(Account Notice: close host\? \[unauthenticated\] )"
                                            "2004/9/22 8:05:03 [0-9]{6}:[0-9]{2}:[0-9]{2} 3 0 1200\n"));

  // 25 hours and 2 minutes print as 25:02, not as a day and an hour. The seconds stay open because
  // the clock may move on before the call.
  proc_cleanup("host", "alice", 1, 2, 3, time(nullptr) - (25 * 3600 + 2 * 60));
  EXPECT_THAT(output_.take(), ContainsRegex("close host alice .* 25:02:[0-9]{2} 1 2 3\n"));
  // A start in the future counts as no time at all, not as a negative duration.
  proc_cleanup("host", "alice", 1, 2, 3, time(nullptr) + 100);
  EXPECT_THAT(output_.take(), EndsWith(" 0:00:00 1 2 3\n"));
}

}  // namespace
}  // namespace drovane::test
