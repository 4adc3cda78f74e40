/*
 * Starts the library on an installed server and exercises the services built on its configuration:
 * writing keys, choosing options and files by language, partitions, log settings, pid files and
 * file ownership. Most tests call start() with extra options, which writes msg.conf and loads it,
 * then compare return codes, files under root_ and the captured log. Some call a service before
 * start() to see how it fails without a configuration.
 */
#include <drovane/config_write.h>
#include <drovane/server_services.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>

#include "server/installed_server.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;

using ServerServices = InstalledServer;

TEST_F(ServerServices, LocalKeysGoToTheFileWhateverTheCallerSays) {
  // Before the start there is no configuration file to write to.
  EXPECT_EQ(configmsg_setkey("local.a", "1", 0), CONFIGMSG_SETKEY_ERR_NO_FILE);
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(configmsg_setkey("local.a", "1", 0), 0);
  EXPECT_EQ(configmsg_setkey("sasl.a", "2", 0), 0);
  // Unlike the two keys above, this one carries neither the local nor the sasl prefix, and the
  // caller asks for the file with 1.
  EXPECT_EQ(configmsg_setkey("other", "3", 1), 0);
  // The write changes the file only; the values in memory stay as they were until the refresh.
  EXPECT_EQ(get("local.a"), "");
  EXPECT_EQ(configmsg_refresh(), 0);
  EXPECT_EQ(get("local.a") + get("sasl.a") + get("other"), "123");

  KvList* list = kvCreateList(kvCreateEntry("local.a", "4"));
  // The list form goes by the flag even for a local key, and with 0 it wants a directory, which
  // this configuration lacks.
  EXPECT_EQ(configmsg_setkeys(list, 0), CONFIGMSG_SETKEY_ERR_NO_DIRECTORY);
  kvDeleteList(list);
  EXPECT_THAT(log_.take(), HasSubstr("Error: func=configmsg_setkeys; error=either local.ldaphost or"));
  EXPECT_EQ(configmsg_setkey("local.a\nb", "5", 0), CONFIG_WRITE_ERR_REPLACE);
  EXPECT_THAT(log_.take(), HasSubstr("func=configmsg_setkeys; func=_configdrv_file_setMultiAttr; "
                                     "error=illegal option name; option=local.a?b\n"));
}

TEST_F(ServerServices, AnOptionComesInTheBestLanguage) {
  ASSERT_EQ(start({{"gen.sitelanguage", "it"},
                   {"x", "plain"},
                   {"x;lang-de", "de"},
                   {"x;lang-de.x", "unsafe"},
                   {"y;lang-it", "it"},
                   {"y;lang-en", "en"}}),
            0);
  const struct {
    const char* name;
    const char* preferred;
    const char* value;
    // For x, "fr, de" passes over fr and takes de, while "fr" alone ends at the plain value,
    // reported as en. For y, de is missing and the site language it steps in. "de.x" is not
    // accepted as a language, although an option with that suffix exists.
    const char* language;
  } cases[] = {{"x", "fr, de", "de", "de"}, {"x", "fr", "plain", "en"}, {"x", "de.x", "plain", "en"},
               {"y", "de", "it", "it"},     {"y", "en", "en", "en"},    {"z", nullptr, "fallback", "en"}};
  for (const auto& [name, preferred, value, language] : cases) {
    TqlLanguage found = "";
    EXPECT_EQ(take_string(configmsg_getstringcopywlang(name, "fallback", preferred, found)), value);
    EXPECT_STREQ(found, language);
  }
  // Without a default the result is null, and the caller may leave out the buffer for the
  // language.
  EXPECT_EQ(configmsg_getstringcopywlang("z", nullptr, "", nullptr), nullptr);
}

TEST_F(ServerServices, AFileComesInTheBestLanguageAndFromNoOtherDirectory) {
  // The file inside lib/fr/f makes that path a directory, so French falls back to English. The
  // plain f in the root is what the language ".." would reach from lib, and it must not be found.
  for (const char* file : {"lib/de/f", "lib/en/f", "lib/fr/f/inside", "f"}) root_.write(file, "");
  ASSERT_EQ(start(), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"it,de", "lib/de/f"}, {"fr", "lib/en/f"}, {nullptr, "lib/en/f"}, {"..", "lib/en/f"}};
  for (const auto& [language, path] : cases) {
    EXPECT_EQ(take_string(configmsg_getpathwlang(nullptr, "f", language)), root_.path(path));
  }
  // With no localized file under the given directory, the plain path comes back, whether or not
  // anything exists there.
  EXPECT_EQ(take_string(configmsg_getpathwlang("/nowhere", "f", "de")), "/nowhere/f");
}

TEST_F(ServerServices, PartitionsAreScannedAndLookedUp) {
  // Static, because a lambda that becomes a plain function pointer cannot capture.
  static Strings seen;
  const auto record = [](const char* partition, const char* path) {
    seen.push_back(std::string(partition) + path);
    return 1;
  };
  {
    // This configuration is active during the first scan but was not loaded by the server start,
    // so its partition "other" must not appear in seen.
    const Instance not_the_server_configuration(Options{{"store.partition.other.path", "/other"}});
    configmsg_scanpartition(record);
  }
  ASSERT_EQ(
      start({{"store.partition.a-b.path", "/ab"}, {"store.partition.primary.messagepath", "/messages"}}), 0);
  configmsg_scanpartition(record);
  EXPECT_EQ(seen, (Strings{"a-b/ab", "primary/primary"}));

  EXPECT_EQ(take_string(configmsg_partitionmsgdir("primary")), "/messages");
  EXPECT_EQ(configmsg_partitiondir("Primary"), nullptr);
  // The scan reports a-b, but the lookup by name does not accept it. Neither this nor the wrong
  // case above writes to the log.
  EXPECT_EQ(configmsg_partitiondir("a-b"), nullptr);
  EXPECT_EQ(log_.take(), "");
}

TEST_F(ServerServices, LogOptionsEndWithTheNamesAndMayBeAbsent) {
  EXPECT_EQ(configmsg_getlogconfig("imap", nullptr), nullptr);
  EXPECT_THAT(log_.take(), HasSubstr("logfile configuration options do not exist; service=logfile.imap"));
  ASSERT_EQ(start({{"logfile.default.logdir", "INSTANCEDIR/log"}, {"logfile.default.loglevel", "Debug"}}), 0);
  // The default log options do not stand in for a service that has none of its own. Once a
  // configuration is loaded, this is not reported either.
  EXPECT_EQ(configmsg_getlogconfig("imap", "imapd"), nullptr);
  EXPECT_EQ(log_.take(), "");

  LogOption* options = configmsg_getlogconfig(nullptr, "tool");
  Strings pairs;
  // The array ends with an entry whose name is null. The texts are copied into pairs because the
  // options are freed before the comparison.
  for (const LogOption* option = options; option->name; ++option) {
    pairs.push_back(std::string(option->name) + "=" + option->value);
  }
  hvlog_freelogconfig(options);
  EXPECT_EQ(pairs, (Strings{"logdir=" + root_.path("log"), "loglevel=Debug", "servicename=default",
                            "processname=tool"}));
}

// With the checks on, this also shows that the metadata covers what the logger and the locks read in place.
TEST_F(ServerServices, ADaemonLogsItsRefreshAndEndsThroughItsExitHandlers) {
  // These files are there to create the lock and log directories.
  root_.write("lock/other", "");
  root_.write("log/other", "");
  const auto daemon = [this] {
    start({{"logfile.imap.logdir", "INSTANCEDIR/log"}, {"logfile.imap.loglevel", "Information"}});
    // Runs in the child process of EXPECT_EXIT. The code is 0 only if both calls return 0, and
    // std::exit() runs the exit handlers, which _exit() would skip.
    std::exit(configmsg_initlog("imap", "imapd") || configmsg_refresh());
  };
  EXPECT_EXIT(daemon(), ::testing::ExitedWithCode(0), "");
  EXPECT_THAT(read_file(root_.path("log/imap")),
              HasSubstr("Information: func=configmsg_refresh; msg=operation completed; error=0\n"));
}

TEST_F(ServerServices, PidFilesLieInTheConfigDirectory) {
  ASSERT_EQ(start({{"local.instance.pidfile.path", root_.path("run")}}), 0);
  EXPECT_EQ(configmsg_writepidfile("imap", "more"), 0);
  // The file goes to config although the options name run as the place; the extra text follows the
  // pid on a line of its own.
  EXPECT_EQ(read_file(root_.path("config/pidfile.imap")), std::to_string(getpid()) + "\nmore\n");
  unsigned pid = 0;
  EXPECT_EQ(configmsg_readpidfile("imap", &pid), 0);
  EXPECT_EQ(pid, process_id());
  // The pid must come first: the 1 after the word does not count.
  root_.write("config/pidfile.imap", "word 1\n");
  EXPECT_EQ(configmsg_readpidfile("imap", &pid), CONFIG_PIDFILE_ERR_NO_PID);
  EXPECT_EQ(configmsg_removepidfile("imap"), 0);
  EXPECT_EQ(list_directory(root_.path("config")), Strings{"msg.conf"});
  // Removing a file that is already gone is a success.
  EXPECT_EQ(configmsg_removepidfile("imap"), 0);

  // A link that somebody planted in the directory is neither followed nor replaced.
  std::filesystem::create_symlink("/dev/full", root_.path("config/pidfile.full"));
  // Had the link been followed, the write to /dev/full would have failed with ENOSPC instead.
  EXPECT_EQ(configmsg_writepidfile("full", nullptr), ELOOP);
  EXPECT_EQ(configmsg_readpidfile("full", &pid), ELOOP);
}

TEST_F(ServerServices, FilesGoToTheUserAndGroupOfTheStartUp) {
  // Only root can give files away, so root uses nobody as the target and any other user stays with
  // its own account.
  const passwd* user = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
  const std::string group = getgrgid(geteuid() == 0 ? user->pw_gid : getegid())->gr_name;
  // The uid is copied into the lambda because getpwnam() and getpwuid() return static storage that
  // a later lookup may overwrite.
  const auto belongs_to_user = [uid = user->pw_uid](const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && status.st_uid == uid;
  };
  ASSERT_EQ(start({{"local.serveruid", user->pw_name}, {"local.servergid", group}}), 0);
  EXPECT_EQ(configmsg_fixfilemode(path_.c_str(), -1), 0);
  EXPECT_TRUE(belongs_to_user(path_));
  EXPECT_EQ(configmsg_fixfilemode(nullptr, -1), -1);
  EXPECT_EQ(configmsg_writepidfile("imap", nullptr), 0);
  EXPECT_TRUE(belongs_to_user(root_.path("config/pidfile.imap")));

  configmsg_free();
  // An unknown user does not stop the start; it shows only when a file is to be handed over.
  ASSERT_EQ(start({{"local.serveruid", "no such user"}, {"local.servergid", group}}), 0);
  EXPECT_EQ(configmsg_fixfilemode(path_.c_str(), -1), -1);
}

}  // namespace
}  // namespace drovane::test
