#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>

#include "log_fixture.h"
#include "support/allocation_counter.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

using LogFile = LogFixture;

TEST_F(LogFile, BeginsWithAHeaderInAPrivateDirectory) {
  start();
  hvlog(nullptr, HVLOG_NETWORK | HVLOG_ERROR, "refused");
  const std::string prefix = R"(\[[^]]+\] [^ .]+ imapd\[)" + std::to_string(getpid()) + R"(\]: )";
  EXPECT_THAT(read_file(path("log/imap")),
              MatchesRegex(prefix + R"(General Information: Log created \([0-9]{10}\))" + "\n" + prefix +
                           "Network Error: refused\n"));
  EXPECT_EQ(std::filesystem::status(path("log")).permissions(), std::filesystem::perms::owner_all);
  EXPECT_THAT(list_directory(path("lock")), ElementsAre("gm_hvlog_mutex_imap", "gm_hvlog_state_imap"));
  EXPECT_EQ(count_allocations([] { hvlog(nullptr, HVLOG_ERROR, "%s: %m", "text"); }), 0U);
}

TEST_F(LogFile, TakesRawTextAsItIs) {
  start();
  hvlog(nullptr, HVLOG_RAW, "raw");
  EXPECT_EQ(read_file(path("log/imap")), "raw");
}

TEST_F(LogFile, FallsBackToTheStandardErrorAndTriesAgain) {
  StderrCapture output;
  start();
  std::filesystem::remove(path("log"));
  errno = EIO;
  hvlog(nullptr, HVLOG_ERROR, "lost: %m");
  EXPECT_EQ(errno, EIO);
  EXPECT_THAT(output.take(), MatchesRegex(".* imapd.*: General Error: lost: Input/output error\n"));

  std::filesystem::create_directory(path("log"));
  hvlog(nullptr, HVLOG_ERROR, "found");
  EXPECT_THAT(texts(), ElementsAre(_, "found"));

  LogSettings* full = configure(hvlog_open(), {{"logdir", "/dev"}, {"servicename", "full"}});
  hvlog(full, HVLOG_ERROR, "no room");
  EXPECT_THAT(output.take(), MatchesRegex("[^\n]*: no room\n"));
  hvlog_close(full);
}

TEST_F(LogFile, IsClosedWithItsLogWhileTheDefaultLogStartsAfresh) {
  StderrCapture output;
  const size_t descriptors = open_descriptor_count();
  LogSettings* own = start({}, hvlog_open());
  LogSettings* fallback = start();
  hvlog(own, HVLOG_ERROR, "own");
  hvlog_close(nullptr);
  hvlog(fallback, HVLOG_ERROR, "default");
  hvlog_close(own);
  hvlog_close(fallback);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  EXPECT_THAT(texts(), ElementsAre(_, "own", "default"));

  hvlog(fallback, HVLOG_ERROR, "afresh");
  EXPECT_THAT(output.take(), MatchesRegex(R"(.* \[[0-9]+\]: General Error: afresh.)"));
}

TEST(LogOfRoot, GoesToTheServersUserAndIsNeverRolled) {
  const passwd* nobody = getpwnam("nobody");
  const Instance instance({{"local.serveruid", "nobody"},
                           {"local.servergid", getgrgid(nobody->pw_gid)->gr_name},
                           {"logfile.imap.logdir", "INSTANCEDIR/log"},
                           {"logfile.imap.maxlogfilesize", "1"}});
  ASSERT_EQ(config_initlog("imap", nullptr), 0);
  hvlog(nullptr, HVLOG_ERROR, "one");
  hvlog(nullptr, HVLOG_ERROR, "two");

  const bool root = geteuid() == 0;
  struct stat status {};
  stat(instance.directory().path("log/imap").c_str(), &status);
  EXPECT_EQ(status.st_uid, root ? nobody->pw_uid : geteuid());
  EXPECT_EQ(list_directory(instance.directory().path("log")).size(), root ? 1U : 2U);
}

TEST_F(LogFile, GivesWayToTheSystemLog) {
  StderrCapture output;
  start({{"loglevel", "Error"}, {"syslogfacility", "LOCAL3"}});
  // Keeps the identity, and copies the messages to the standard error.
  openlog(nullptr, LOG_PERROR, 0);
  setlogmask(~LOG_MASK(LOG_WARNING));

  errno = EIO;
  hvlog(nullptr, HVLOG_STORE | HVLOG_DEBUG, "%s: %m\n", "100%s");
  hvlog(nullptr, HVLOG_WARNING, "masked");
  hvlog_rollover(nullptr);
  EXPECT_EQ(output.take(), "imapd: Store: 100%s: Input/output error\n");

  const std::string padding(3051, '.');
  hvlog(nullptr, HVLOG_ERROR, (padding + "%s").c_str(), "cut");
  EXPECT_EQ(output.take(), "imapd: General: " + padding + "c\n");
  EXPECT_THAT(files(), IsEmpty());
  EXPECT_THAT(list_directory(path("lock")), IsEmpty());
}

}  // namespace
}  // namespace drovane::test
