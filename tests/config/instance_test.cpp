/*
 * These tests drive the C calls for pid files, service switches, partitions and file ownership
 * against real files in temporary directories. The calls get no cache or directory as an argument.
 * They work on the settings of the live Instance, which therefore has to exist before the call and
 * stay until after it. Checks that could block, or that give up root, run in a child process and
 * come back as its exit status.
 */
#include "support/instance.h"

#include <drovane/instance.h>
#include <drovane/server_services.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/c_results.h"
#include "support/child_process.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;

const std::string kPid = std::to_string(getpid());

uid_t owner_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_uid;
}

// The name of this group differs between systems, so it is looked up. Both lookups are
// dereferenced at once, so the system must know the user and its group.
std::string group_of_nobody() { return getgrgid(getpwnam("nobody")->pw_gid)->gr_name; }

TEST(PidFile, IsWrittenExtendedReadAndRemoved) {
  const Instance instance;
  // The old text is 24 bytes. The two new lines take at most 22 with a pid of seven digits, so a
  // write that did not truncate would leave a stale tail.
  const std::string path = instance.directory().write("config/pidfile.imap", "1 stale\n2 stale\n3 stale\n");
  EXPECT_EQ(config_writepidfile("imap", "imapd"), 0);
  // Without a name the line holds the number alone.
  EXPECT_EQ(config_appendpidfile("imap", nullptr), 0);
  EXPECT_EQ(read_file(path), kPid + " imapd\n" + kPid + "\n");

  unsigned long pid = 0;
  char name[CONFIG_PROCESS_NAME_SIZE];
  // Both lines carry the same pid; the name shows that the first one was read.
  EXPECT_EQ(config_readpidfile("imap", &pid, name), 0);
  EXPECT_EQ(std::to_string(pid), kPid);
  EXPECT_STREQ(name, "imapd");

  EXPECT_EQ(config_removepidfile("imap"), 0);
  // Removing a file that is already gone counts as success, whereas reading it gives ENOENT.
  EXPECT_EQ(config_removepidfile("imap"), 0);
  EXPECT_EQ(config_readpidfile("imap", &pid, nullptr), ENOENT);
}

TEST(PidFile, GoesToItsOwnDirectoryAndToTheServersUser) {
  const TempDir run;
  // Nothing has made "pids" yet, so the first write has to create it.
  Instance instance({{"local.instance.pidfile.path", run.path("pids")},
                     {"local.serveruid", "nobody"},
                     {"local.servergid", group_of_nobody()}});
  EXPECT_EQ(config_appendpidfile("imap", "imapd"), 0);
  // Only root can give a file away; for another user the file stays with the caller.
  EXPECT_EQ(owner_of(run.path("pids/pidfile.imap")), geteuid() == 0 ? getpwnam("nobody")->pw_uid : geteuid());

  // Just the last directory of the path is created: with its parent missing too, the call fails
  // with a code of its own, not an errno.
  instance.set({{"local.instance.pidfile.path", run.path("missing/pids")}});
  EXPECT_EQ(config_writepidfile("imap", nullptr), CONFIG_PIDFILE_ERR_DIRECTORY);
}

TEST(PidFile, ReportsTheErrorNumber) {
  const Instance instance;
  std::filesystem::create_directory(instance.directory().path("config/pidfile.directory"));
  EXPECT_EQ(config_writepidfile("directory", "imapd"), EISDIR);
  EXPECT_EQ(config_removepidfile("directory"), EISDIR);
}

// Whoever can write the pid directory must not get the daemon to write or read another file through a link.
TEST(PidFile, IsNeverALink) {
  const TempDir run;
  Instance instance({{"local.instance.pidfile.path", run.path("pids")}});
  const std::string victim = run.write("victim", "4242 precious\n");
  // With no umask the permissions come from the library's mode alone. A usual umask of 022 would
  // strip the write bit for others and hide a mode that is too wide.
  const mode_t umask_before = umask(0);
  EXPECT_EQ(config_writepidfile("first", nullptr), 0);
  umask(umask_before);
  EXPECT_EQ(std::filesystem::status(run.path("pids")).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  std::filesystem::create_symlink(victim, run.path("pids/pidfile.imap"));
  unsigned long pid = 0;
  EXPECT_EQ(config_writepidfile("imap", "imapd"), ELOOP);
  EXPECT_EQ(config_appendpidfile("imap", "imapd"), ELOOP);
  EXPECT_EQ(config_readpidfile("imap", &pid, nullptr), ELOOP);
  EXPECT_EQ(read_file(victim), "4242 precious\n");
}

// A FIFO in place of a pid file would hold up a start-up for good, and a second link would lead the write to
// another file.
TEST(PidFile, IsOnlyARegularFileOfOneLink) {
  const TempDir run;
  Instance instance({{"local.instance.pidfile.path", run.path("pids")}});
  // This write also creates the directory that the FIFO and the hard link below are put in.
  ASSERT_EQ(config_writepidfile("first", nullptr), 0);
  ASSERT_EQ(mkfifo(run.path("pids/pidfile.imap").c_str(), 0600), 0);
  // Opening a FIFO that has no peer can block for good, so a child does it and the parent can give
  // up waiting.
  ChildProcess user([] {
    unsigned long pid = 0;
    uint32_t* pids = nullptr;
    const bool refused = config_readpidfile("imap", &pid, nullptr) == EINVAL &&
                         config_readpidfile_list("imap", &pids, "imapd") == -1 &&
                         config_writepidfile("imap", "imapd") != 0 &&
                         config_appendpidfile("imap", "imapd") != 0;
    return refused ? 0 : 1;
  });
  EXPECT_TRUE(eventually([&] { return !user.running(); })) << "a pid file that is a FIFO held its user up";
  // Ends a child that still hangs, so that the wait below returns.
  user.kill(SIGKILL);
  EXPECT_EQ(user.wait(), 0);

  const std::string victim = run.write("victim", "4242 precious\n");
  // A hard link opens as an ordinary file, so a check for symbolic links does not notice it; the
  // link count, now 2, does.
  ASSERT_EQ(link(victim.c_str(), run.path("pids/pidfile.pop").c_str()), 0);
  EXPECT_EQ(config_writepidfile("pop", "popd"), EINVAL);
  EXPECT_EQ(config_appendpidfile("pop", "popd"), EINVAL);
  EXPECT_EQ(read_file(victim), "4242 precious\n");
}

TEST(PidFile, YieldsOnlyAPlainNumberAndABoundedName) {
  const Instance instance;
  // The 7 is a marker: a refused read must leave the caller's number as it was.
  unsigned long pid = 7;
  char name[CONFIG_PROCESS_NAME_SIZE];
  // 0 and ids beyond the kernel's largest would reach a process group, or every process, through kill().
  for (const char* contents : {"", "imapd 12\n", "-1\n", "99999999999\n", "0 imapd\n", "4294967295 imapd\n",
                               "4294967294\n", "4194305\n"}) {
    instance.directory().write("config/pidfile.imap", contents);
    EXPECT_EQ(config_readpidfile("imap", &pid, name), CONFIG_PIDFILE_ERR_NO_PID) << contents;
    EXPECT_EQ(pid, 7U);
  }
  // The largest id that is accepted, one below the last one refused above.
  instance.directory().write("config/pidfile.imap", "4194304\n");
  EXPECT_EQ(config_readpidfile("imap", &pid, name), 0);
  EXPECT_EQ(pid, 4194304U);
  // 4294967295 fits into 32 bits, so here the range has to be checked; no overflow gives it away.
  unsigned pid32 = 7;
  for (const char* contents : {"0\n", "4294967295\n"}) {
    instance.directory().write("config/pidfile.imap", contents);
    EXPECT_EQ(configmsg_readpidfile("imap", &pid32), CONFIG_PIDFILE_ERR_NO_PID) << contents;
    EXPECT_EQ(pid32, 7U);
  }
  // Leading blanks are skipped and the name may follow on the next line. It is cut to leave room
  // for the terminating null.
  instance.directory().write("config/pidfile.imap", " 12\n" + std::string(5000, 'x'));
  EXPECT_EQ(config_readpidfile("imap", &pid, name), 0);
  EXPECT_EQ(name, std::string(CONFIG_PROCESS_NAME_SIZE - 1, 'x'));
}

TEST(PidFile, ListsTheProcessesOfOneName) {
  const Instance instance;
  // The lists end in a 0 that the count leaves out. Names match in any case, pairs may share a
  // line, and a number without a name, like the last 5, is not listed. Text that is no number ends
  // the scan, while a number out of range is merely skipped: 4294967296 must not be cut to 32 bits
  // and show up as 0.
  const std::pair<const char*, std::vector<uint32_t>> cases[] = {
      {"12 imapd\n13 IMAPD\n14 popd\n", {12, 13, 0}},
      {"1 imapd 2 imapd 3 imapd 4 imapd 5", {1, 2, 3, 4, 0}},
      {"1 imapd\nbroken\n2 imapd\n", {1, 0}},
      {"0 imapd\n4294967295 imapd\n4194305 imapd\n7 imapd\n", {7, 0}},
      {"4294967296 imapd\n99999999999999999999 imapd\n7 imapd\n", {7, 0}},
      {"14 popd\n", {0}},
      {"", {}}};
  for (const auto& [contents, expected] : cases) {
    instance.directory().write("config/pidfile.imap", contents);
    uint32_t* pids = nullptr;
    const int count = config_readpidfile_list("imap", &pids, "imapd");
    // "14 popd" gives count 0 and a list of just the 0. An empty file gives -1, so the range has
    // no elements and the pointer is not read.
    EXPECT_EQ(std::vector(pids, pids + (count + 1)), expected) << contents;
    std::free(pids);
  }
  uint32_t* pids = nullptr;
  EXPECT_EQ(config_readpidfile_list("pop", &pids, "popd"), -1);
  EXPECT_EQ(config_readpidfile_list("imap", &pids, nullptr), -1);
}

TEST(Service, IsEnabledUnlessBothOfItsPortsAreOff) {
  // "http" has no settings and is on by default. "imap" is off on its plain port but on through
  // SSL. "pop" is off, and its SSL port, which is not set, does not count as on.
  const Instance instance(
      {{"service.pop.enable", "off"}, {"service.imap.enable", "no"}, {"service.imap.ssl.port.enable", "on"}});
  EXPECT_EQ(config_checkservice("http"), CONFIG_SERVICE_ENABLED);
  EXPECT_EQ(config_checkservice("imap"), CONFIG_SERVICE_ENABLED);
  EXPECT_EQ(config_checkservice("pop"), CONFIG_SERVICE_DISABLED);
  EXPECT_EQ(config_checkservice(nullptr), CONFIG_SERVICE_DISABLED);
  EXPECT_EQ(configmsg_checkservice(nullptr), CONFIG_SERVICE_DISABLED);
}

TEST(Partitions, AreThoseWithAPath) {
  // Static, because the callback is a plain function pointer and its lambda can capture nothing.
  static Strings seen;
  const auto record = [](const char* partition, const char* path) {
    seen.push_back(std::string(partition) + "=" + path);
    return 1;
  };
  // With no Instance yet, the scan must find nothing; an entry from here would show in the final
  // check.
  config_scanpartition(record);

  // The result is in order of name, not of setting. An index path alone makes a partition, a quota
  // adds no second entry, and the pattern is none.
  const Instance instance({{"store.partition.secondary.path", "/b"},
                           {"store.partition.primary.path", "/a"},
                           {"store.partition.third.index.path", "/c"},
                           {"store.partition.primary.quota", "1"},
                           {"store.*", "pattern"}});
  // This makes the option exist without a value, so the partition has a name but no path and is
  // left out.
  config_set_values(instance.cache(), "store.partition.empty.path", CONFIG_FLAGS_ONLY, 0, 0);
  config_scanpartition(record);
  EXPECT_THAT(seen, ElementsAre("primary=/a", "secondary=/b", "third=/c"));
}

TEST(FileOwnership, ChangesOnlyForKnownNamesAndReportsARefusal) {
  const TempDir directory;
  const std::string path = directory.write("file", "");
  // One unknown or null name leaves the file alone and still returns 0, even though the other name
  // is known.
  EXPECT_EQ(config_set_file_ownership("nobody", "no-such-group", path.c_str(), -1), 0);
  EXPECT_EQ(config_set_file_ownership(nullptr, "root", path.c_str(), -1), 0);
  EXPECT_EQ(owner_of(path), geteuid());

  // Root cannot be taken back once given up, so a child does it. It passes only the descriptor,
  // without a path, and hands errno back as its exit status.
  ChildProcess ordinary([&] {
    become_ordinary_user(directory.path());
    const int fd = open(path.c_str(), O_RDONLY);
    return config_set_file_ownership("root", "root", nullptr, fd) == -1 ? errno : 0;
  });
  EXPECT_EQ(ordinary.wait(), EPERM);
}

}  // namespace
}  // namespace drovane::test
