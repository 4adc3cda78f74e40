/*
 * Checks how pairs of option names and values become the behaviour of a log. The pairs go through
 * configure or start into a log, and the effect is read back from captured stderr or from the file
 * in the log directory. The configuration takes the opposite path: settings of an instance come
 * out as a list of options, which take_pairs turns into comparable strings. Calls with a null log
 * share the default log, so later calls in a test build on earlier ones.
 */
#include "log_fixture.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

using LogOptions = LogFixture;

// Copies the strings before the list is freed. An entry with a null name ends the list, and a null
// list gives no pairs.
Pairs take_pairs(LogOption* options) {
  Pairs pairs;
  for (const LogOption* next = options; next && next->name; ++next)
    pairs.emplace_back(next->name, next->value);
  hvlog_freelogconfig(options);
  return pairs;
}

TEST_F(LogOptions, SetTheThreshold) {
  // The digits are the levels that get through, so "verbose" passes 0 to 6. With two levels in one
  // call, Debug then Alert leaves "01", but Debug does not bring back a log that NOLOG has turned
  // off.
  const std::pair<Pairs, std::string> cases[] = {{{}, "012345"},
                                                 {{{"LogLevel", "debug"}}, "01234567"},
                                                 {{{"loglevel", "verbose"}}, "0123456"},
                                                 {{{"loglevel", "Debug"}, {"loglevel", "Alert"}}, "01"},
                                                 {{{"loglevel", "NOLOG"}, {"loglevel", "Debug"}}, ""}};
  StderrCapture output;
  for (const auto& [pairs, expected] : cases) {
    LogSettings* log = configure(hvlog_open(), pairs);
    for (int level = HVLOG_EMERGENCY; level <= HVLOG_DEBUG; ++level)
      hvlog(log, HVLOG_RAW | level, "%d", level);
    EXPECT_EQ(output.take(), expected);
    hvlog_close(log);
  }
}

TEST_F(LogOptions, NeverRenameALog) {
  // The first service name holds, even within one call. Once the log is open, a new directory or
  // process name has no effect either.
  configure(nullptr, {{"servicename", "imap"}, {"servicename", "pop"}});
  start();
  configure(nullptr, {{"logdir", path("other")}, {"processname", "popd"}, {"unknown", "1"}});
  hvlog(nullptr, HVLOG_ERROR, "x");
  EXPECT_THAT(read_file(path("log/imap")), HasSubstr(" imapd["));
  EXPECT_FALSE(std::filesystem::exists(path("other")));
}

TEST_F(LogOptions, WarnOfAnUnknownSystemLogFacility) {
  start({{"syslogfacility", "mail"}, {"syslogfacility", "none"}, {"SyslogFacility", "%kern"}});
  // The underscore stands for the header line. The warning repeats the option in the caller's
  // spelling, and the percent sign must arrive as plain text.
  EXPECT_THAT(texts(), ElementsAre(_, "invalid value for option logfile.imap.SyslogFacility: %kern "));
}

TEST_F(LogOptions, ComeFromTheConfiguration) {
  // INSTANCEDIR is replaced in a logdir where a slash follows it, but not in a loglevel or in
  // "INSTANCEDIRlog". The deeper name and the entry without a value must not show up among the
  // options.
  instance_.set({{"logfile.imap.logdir", "INSTANCEDIR/log"},
                 {"logfile.imap.loglevel", "INSTANCEDIR/x"},
                 {"logfile.imap.deeper.option", "1"},
                 {"logfile.default.logdir", "INSTANCEDIRlog"}});
  config_set_values(instance_.cache(), "logfile.imap.empty", CONFIG_FLAGS_ONLY, 0, 0);
  EXPECT_EQ(take_pairs(config_getlogconfig("imap", "imapd")), (Pairs{{"servicename", "imap"},
                                                                     {"processname", "imapd"},
                                                                     {"logdir", path("log")},
                                                                     {"loglevel", "INSTANCEDIR/x"}}));
  // An empty service name selects "default", and a null process name leaves that option out.
  EXPECT_EQ(take_pairs(config_getlogconfig("", nullptr)),
            (Pairs{{"servicename", "default"}, {"logdir", "INSTANCEDIRlog"}}));

  StderrCapture output;
  EXPECT_EQ(config_initlog("pop", "popd"), -1);
  EXPECT_THAT(output.take(),
              EndsWith("General Error: func=configmsg_getlogconfig; error=logfile configuration "
                       "options do not exist; service=logfile.pop\n"));
}

}  // namespace
}  // namespace drovane::test
