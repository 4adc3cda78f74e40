/*
 * Checks where a log line ends up: in the log's file, on the standard error when that file cannot
 * be used, or in the system log when a facility is set. The LogFile tests share a fixture and set
 * their options directly, while the tests about root build an instance of their own and set up the
 * default log through config_initlog. Those look at who owns the file, whether it is rolled and
 * which links are followed.
 */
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
using ::testing::HasSubstr;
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
  // Counted after a line has been written, so opening the file and writing its header are not
  // included.
  EXPECT_EQ(count_allocations([] { hvlog(nullptr, HVLOG_ERROR, "%s: %m", "text"); }), 0U);
}

TEST_F(LogFile, TakesRawTextAsItIs) {
  start();
  hvlog(nullptr, HVLOG_RAW, "raw");
  // Raw text gets neither prefix nor newline, and a file that begins with it has no header either.
  EXPECT_EQ(read_file(path("log/imap")), "raw");
}

TEST_F(LogFile, FallsBackToTheStandardErrorAndTriesAgain) {
  StderrCapture output;
  start();
  std::filesystem::remove(path("log"));
  errno = EIO;
  // errno is needed twice: %m must still expand it after the failed attempt at the file, and the
  // caller must find it unchanged.
  hvlog(nullptr, HVLOG_ERROR, "lost: %m");
  EXPECT_EQ(errno, EIO);
  EXPECT_THAT(output.take(), MatchesRegex(".* imapd.*: General Error: lost: Input/output error\n"));

  std::filesystem::create_directory(path("log"));
  hvlog(nullptr, HVLOG_ERROR, "found");
  EXPECT_THAT(texts(), ElementsAre(_, "found"));

  // The directory and the service name together give /dev/full, which can be opened but fails
  // every write for lack of space. This reaches the fallback after a failed write, not a failed
  // open.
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
  // Closing through the null pointer keeps the default log's settings, as "default" still reaches
  // the file. Closing through its own pointer below drops them: "afresh" goes to the standard
  // error, with no process name before the bracket.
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
  // The group is looked up by number, since the name of nobody's group differs between systems.
  const Instance instance({{"local.serveruid", "nobody"},
                           {"local.servergid", getgrgid(nobody->pw_gid)->gr_name},
                           {"logfile.imap.logdir", "INSTANCEDIR/log"},
                           {"logfile.imap.maxlogfilesize", "1"}});
  ASSERT_EQ(config_initlog("imap", nullptr), 0);
  hvlog(nullptr, HVLOG_ERROR, "one");
  // With a size limit of 1, the file is already too large when this line comes. An ordinary user
  // then ends up with two files, root with one.
  hvlog(nullptr, HVLOG_ERROR, "two");

  const bool root = geteuid() == 0;
  struct stat status {};
  stat(instance.directory().path("log/imap").c_str(), &status);
  EXPECT_EQ(status.st_uid, root ? nobody->pw_uid : geteuid());
  EXPECT_EQ(list_directory(instance.directory().path("log")).size(), root ? 1U : 2U);
}

// A link at the log's path, in a log directory that the server's user may write. Root follows only a link
// that root made: one made by that user would have root append to, or create, a file that the user chooses.
struct PlantedLink {
  const char* name;
  // Decides who owns the link itself; the directory that holds it belongs to the server's user
  // either way.
  bool made_by_root;
  bool leads_to_a_file;
};

void PrintTo(const PlantedLink& link, std::ostream* out) { *out << link.name; }

class LinkAtTheLogPath : public ::testing::TestWithParam<PlantedLink> {};

INSTANTIATE_TEST_SUITE_P(, LinkAtTheLogPath,
                         ::testing::Values(PlantedLink{"ToAFileByTheServersUser", false, true},
                                           PlantedLink{"ToNothingByTheServersUser", false, false},
                                           PlantedLink{"ToAFileByRoot", true, true},
                                           PlantedLink{"ToNothingByRoot", true, false}),
                         [](const auto& planted) { return std::string(planted.param.name); });

TEST_P(LinkAtTheLogPath, IsFollowedByRootOnlyWhenRootMadeIt) {
  ASSERT_EQ(geteuid(), 0U) << "needs root beside the server's user";
  const passwd* nobody = getpwnam("nobody");
  const Instance instance({{"local.serveruid", "nobody"},
                           {"local.servergid", getgrgid(nobody->pw_gid)->gr_name},
                           {"logfile.imap.logdir", "INSTANCEDIR/log"}});
  const std::string log = instance.directory().path("log");
  std::filesystem::create_directories(log);
  ASSERT_EQ(chown(log.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Root's own directory, which nobody else may write.
  const std::string own = instance.directory().path("own");
  std::filesystem::create_directories(own);
  chmod(own.c_str(), 0755);
  const std::string victim_text = "root's own file\n";
  const std::string target = own + "/target";
  if (GetParam().leads_to_a_file) instance.directory().write("own/target", victim_text);
  std::filesystem::create_symlink(target, log + "/imap");
  // Root has just made the link, so the other cases hand it over. lchown changes the link and not
  // its target, and works when the target does not exist.
  if (!GetParam().made_by_root) {
    ASSERT_EQ(lchown((log + "/imap").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  StderrCapture output;
  ASSERT_EQ(config_initlog("imap", nullptr), 0);
  hvlog(nullptr, HVLOG_ERROR, "line of root");
  hvlog_close(nullptr);

  if (GetParam().made_by_root) {
    // Holds for both of root's links: if the target is missing, opening the log through the link
    // creates it.
    EXPECT_THAT(read_file(target), HasSubstr("Error: line of root\n"));
  } else {
    // A refused link must neither change an existing target nor create a missing one. The line is
    // not lost but goes to the standard error.
    EXPECT_EQ(std::filesystem::exists(target), GetParam().leads_to_a_file);
    if (GetParam().leads_to_a_file) {
      EXPECT_EQ(read_file(target), victim_text);
    }
    EXPECT_THAT(output.take(), HasSubstr("line of root"));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(log + "/imap")));
}

TEST_F(LogFile, GivesWayToTheSystemLog) {
  StderrCapture output;
  start({{"loglevel", "Error"}, {"syslogfacility", "LOCAL3"}});
  // Keeps the identity, and copies the messages to the standard error.
  openlog(nullptr, LOG_PERROR, 0);
  // Lets every priority through except warnings. The debug line below appears in spite of the log
  // level "Error", so it is this mask that filters here.
  setlogmask(~LOG_MASK(LOG_WARNING));

  errno = EIO;
  // The argument holds a %s of its own, which must come out unchanged: the finished text may not
  // serve as a format again. The newline at the end is not doubled.
  hvlog(nullptr, HVLOG_STORE | HVLOG_DEBUG, "%s: %m\n", "100%s");
  hvlog(nullptr, HVLOG_WARNING, "masked");
  hvlog_rollover(nullptr);
  EXPECT_EQ(output.take(), "imapd: Store: 100%s: Input/output error\n");

  // "General: " has 9 characters, so with 3051 dots there is room for just one more: "cut" comes
  // out as "c", at 3061 characters in all.
  const std::string padding(3051, '.');
  hvlog(nullptr, HVLOG_ERROR, (padding + "%s").c_str(), "cut");
  EXPECT_EQ(output.take(), "imapd: General: " + padding + "c\n");
  // Neither the lines nor the rollover may leave a file, and without a log file no shared state is
  // made in the lock directory.
  EXPECT_THAT(files(), IsEmpty());
  EXPECT_THAT(list_directory(path("lock")), IsEmpty());
}

}  // namespace
}  // namespace drovane::test
