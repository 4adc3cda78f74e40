/*
 * Runs the library's start-up, refresh and release against a scratch installation and checks
 * return codes, log text and global state. start() loads a set of options, configure() or
 * write_file() changes the file under it, configmsg_refresh() takes the change in, and
 * configmsg_free() must come before start() can succeed again. The later tests add a directory
 * server, whose values win over those of the file, and an administration server's file that can
 * redirect the connections to the configuration and user directories.
 */
#include <drovane/config_write.h>
#include <drovane/server_services.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "server/installed_server.h"
#include "support/child_process.h"
#include "support/config_directory.h"

namespace drovane::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

using Startup = InstalledServer;

// The mask can be read only by setting it, so it is zero for a moment, when no other thread should
// create files.
mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

int flags_of(const char* name) {
  int flags = 0;
  config_get_flags(config_getdefaultcache(), name, &flags);
  return flags;
}

// The array ends at the first pair without an attribute; each string is freed as it is copied,
// then the array. The count starts at -1, so a call that leaves it unset fails the check even when
// no pair is found.
Strings metadata_of(const char* option) {
  int count = -1;
  ConfigMetadata* pairs = nullptr;
  configmsg_get_metadata(option, &count, &pairs);
  Strings found;
  for (const ConfigMetadata* pair = pairs; pair && pair->attribute; ++pair) {
    found.push_back(*take_string(pair->attribute) + "=" + *take_string(pair->value));
  }
  std::free(pairs);
  EXPECT_EQ(static_cast<size_t>(count), found.size());
  return found;
}

bool nothing_is_loaded() {
  return !mainconfig.lock && !mainconfig.path && !configmsg_get_configcache() && !configmsg_get_metacache() &&
         !mainconfig.pset_driver && !configmsg_storedir && !config_getdefaultcache();
}

TEST_F(Startup, LoadsTheFileOnceUntilItIsReleased) {
  ASSERT_EQ(start({{"a", "1"}, {"store.defaultpartition", "Primary"}}), 0);
  EXPECT_EQ(log_.take(), "");
  EXPECT_EQ(config_getdefaultcache(), configmsg_get_configcache());
  EXPECT_EQ(configmsg_storedir, root_.path("store"));
  EXPECT_EQ(current_umask(), 077U);
  EXPECT_LE(std::time(nullptr) - std::stol(get("local.lastconfigfetch")), 60);

  EXPECT_EQ(start({{"a", "2"}}), CONFIGMSG_ERR_LOADED);
  EXPECT_THAT(log_.take(), HasSubstr("Critical: func=config_init; error=called more than once"));
  EXPECT_EQ(get("a"), "1");

  configmsg_free();
  EXPECT_TRUE(nothing_is_loaded());
  EXPECT_EQ(configmsg_refresh(), 0);
}

// A good start follows each failure. A lock or cache left behind would make it a refused second
// start.
TEST_F(Startup, EveryFailureIsLoggedAndLeavesNothingBehind) {
  const ReservedPort nobody_listens;
  const Options directory_down = {{"local.ldaphost", Slapd::kHost},
                                  {"local.ldapport", std::to_string(nobody_listens.number())},
                                  {"local.ldapsiedn", "cn=a"}};
  // CONFIGMSG_NOCHECK alone does without the metadata file, but CONFIGMSG_ALLMETA asks for it, so
  // its absence is an error even with both set.
  const struct {
    Options options;
    int flags;
    int code;
    Strings messages;
  } cases[] = {
      {{{"bad name", "1"}}, 0, CONFIGMSG_ERR_FILE, {"option name should be followed by '='"}},
      {{{"local.ldaphost", "h"}},
       0,
       CONFIGMSG_ERR_NO_DIRECTORY,
       {"either local.ldaphost or local.ldapsiedn"}},
      {directory_down, 0, CONFIGMSG_ERR_DIRECTORY, {"error=The directory is unreachable"}},
      {{{"local.installeddir", ""}},
       CONFIGMSG_NOLDAP,
       CONFIGMSG_ERR_METADATA,
       {"cannot get local.installeddir", "cannot open configuration metadata file; file=config.meta"}},
      {{{"local.installeddir", root_.path()}},
       CONFIGMSG_NOLDAP | CONFIGMSG_NOCHECK | CONFIGMSG_ALLMETA,
       CONFIGMSG_ERR_METADATA,
       {"metadata file; file=" + root_.path("config.meta")}},
      {{{"gen.sitelanguage", "strict"}},
       CONFIGMSG_NOLDAP,
       CONFIGMSG_ERR_INVALID,
       {"option is not defined; option=a\n", "option is not defined; option=b\n"}},
      {{{"store.defaultpartition", "A-B"}},
       CONFIGMSG_NOLDAP,
       CONFIGMSG_ERR_INVALID,
       {"non-alphanumeric character; partition=a-B"}},
      {{{"store.partition.primary.path", "relative"}},
       CONFIGMSG_NOLDAP,
       CONFIGMSG_ERR_INVALID,
       {"partition path is not absolute; partition=primary; path=relative",
        "is not defined; partition=primary; partitionpath option=store.partition.primary.path"}},
  };
  // Chosen by gen.sitelanguage=strict above. The log must name both missing options, so the check
  // does not stop at the first.
  root_.write("lib/strict/config.meta", "a.flags = MSG_REQUIRED\nb.flags = MSG_REQUIRED\n");
  const size_t descriptors = open_descriptor_count();
  for (const auto& [options, flags, code, messages] : cases) {
    SCOPED_TRACE(messages.front());
    EXPECT_EQ(start(options, flags), code);
    const std::string log = log_.take();
    for (const std::string& message : messages) EXPECT_THAT(log, HasSubstr(message));
    EXPECT_TRUE(nothing_is_loaded());
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_EQ(start(), 0);
    configmsg_free();
  }
}

TEST_F(Startup, WarnsOnceOfAMissingServerRoot) {
  // The second round expects no text, so configmsg_free() must not reset the memory of having
  // warned.
  for (const char* warning : {"Warning: NLS libraries are missing.\n", ""}) {
    EXPECT_EQ(start({{"local.serverroot", root_.path("missing")}}), 0);
    EXPECT_EQ(log_.take(), warning);
    configmsg_free();
  }
}

// CONFIGMSG_NOCHECK skips the steps that need an installation: with CONFIGMSG_NOLDAP alone, the
// empty local.installeddir fails the start. The store directory stays unset and the umask keeps
// the 022 set first.
TEST_F(Startup, WithoutChecksNeedsNeitherMetadataNorAPartition) {
  umask(022);
  ASSERT_EQ(start({{"local.installeddir", ""}, {"store.partition.primary.path", ""}, {"a", "1"}},
                  CONFIGMSG_NOLDAP | CONFIGMSG_NOCHECK),
            0);
  EXPECT_EQ(configmsg_refresh(), 0);
  EXPECT_STREQ(config_get_string(config_getdefaultcache(), "a", nullptr), "1");
  EXPECT_EQ(configmsg_storedir, nullptr);
  EXPECT_EQ(current_umask(), 022U);
  EXPECT_EQ(metadata_of("a"), Strings{});
}

// x.imap.port takes its flags from the pattern, while x.new.port has flags of its own, whose word
// sets none and hides the pattern's MSG_RESTART. Words are joined with "|": in first, MSG_RESTART
// follows a comma and is not counted. MSG_RESTART and MSG_READONLY both become
// CONFIG_FLAG_NOTREFRESHABLE.
TEST_F(Startup, TheMetadataMarksOptionsAndOnlyThoseMayBeReadInPlace) {
  add_metadata(
      "x.*.port.flags = MSG_RESTART\nx.new.port.flags = other\nfirst.flags = MSG_REQUIRED, MSG_RESTART\n"
      "both.flags = \"MSG_READONLY|MSG_REQUIRED\"\nboth.type = text\n");
  ASSERT_EQ(start({{"x.imap.port", "1"}, {"first", "1"}, {"both", "1"}}), 0);
  EXPECT_EQ(flags_of("x.imap.port"), CONFIG_FLAG_NOTREFRESHABLE);
  EXPECT_EQ(flags_of("x.new.port"), 0);
  EXPECT_EQ(flags_of("first"), CONFIG_FLAG_REQUIRED);
  EXPECT_EQ(flags_of("both"), CONFIG_FLAG_REQUIRED | CONFIG_FLAG_NOTREFRESHABLE);
  // Without CONFIGMSG_ALLMETA only the flags are kept, so the type is missing.
  EXPECT_EQ(metadata_of("both"), Strings{"flags=MSG_READONLY|MSG_REQUIRED"});

  EXPECT_STREQ(config_get_string(config_getdefaultcache(), "both", nullptr), "1");
  // A refresh may replace first, so a pointer to its text could go stale and the call ends the
  // process instead.
  EXPECT_DEATH(config_get_string(config_getdefaultcache(), "first", nullptr), "unsafe access");
}

TEST_F(Startup, AnOptionsOwnMetadataGoesBeforeThatOfPatterns) {
  add_metadata("a.b.flags = f\na.b.type = own\na.b.c.unit = child\na.*.type = any\nb.*.size = other\n");
  // a.b has entries of its own, so a.*.type adds nothing to it, and a.b.c.unit belongs to a child.
  // a.c has none and falls back to the pattern; c matches no pattern.
  ASSERT_EQ(start({}, CONFIGMSG_NOLDAP | CONFIGMSG_ALLMETA), 0);
  EXPECT_EQ(metadata_of("a.b"), (Strings{"flags=f", "type=own"}));
  EXPECT_EQ(metadata_of("a.c"), Strings{"type=any"});
  EXPECT_EQ(metadata_of("c"), Strings{});
}

TEST_F(Startup, ARefreshChecksAgainButKeepsTheNewValues) {
  // 8 is not an octal digit and gives mask 0; 0o27 below is read as octal 27.
  ASSERT_EQ(start({{"store.umask", "8"}}), 0);
  EXPECT_EQ(current_umask(), 0U);
  const char* store = configmsg_storedir;

  configure({{"store.umask", "0o27"}, {"local.instancedir", "/moved"}});
  EXPECT_EQ(configmsg_refresh(), 0);
  EXPECT_EQ(current_umask(), 027U);
  EXPECT_EQ(store, root_.path("store"));

  // A file that cannot be loaded leaves the old values in force. One that loads but fails the
  // checks also returns an error, yet its new values stay.
  write_file(path_, "#");
  EXPECT_EQ(configmsg_refresh(), CONFIG_ERR_REFRESH_FAILED);
  EXPECT_EQ(get("store.umask"), "0o27");

  configure({{"store.defaultpartition", "gone"}});
  EXPECT_EQ(configmsg_refresh(), CONFIGMSG_REFRESH_ERR_INVALID);
  EXPECT_THAT(log_.take(), HasSubstr("Critical: func=configmsg_refresh; error=serious error."));
  EXPECT_EQ(get("store.defaultpartition"), "gone");
}

// The check lets config_get_string() read local.lastconfigfetch, which every refresh replaces.
TEST_F(Startup, ATextReadInPlaceOutlivesTheRefreshesThatReplaceIt) {
  ASSERT_EQ(start(), 0);
  const auto fetch_time = [] {
    return config_get_string(config_getdefaultcache(), "local.lastconfigfetch", "");
  };
  const char* first = fetch_time();
  const std::string first_text = first;

  std::atomic<bool> done = false;
  // An ASSERT in here returns only from the lambda, so a failure ends the reader, not the test. A
  // text freed or half written would hardly be all digits.
  std::jthread reader([&] {
    while (!done) {
      const std::string_view text = fetch_time();
      ASSERT_FALSE(text.empty());
      ASSERT_TRUE(std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) << text;
    }
  });
  // Refreshes within one second give the same text; it changes with the clock.
  EXPECT_TRUE(eventually([&] {
    EXPECT_EQ(configmsg_refresh(), 0);
    return get("local.lastconfigfetch") != first_text;
  }));
  done = true;
  reader.join();
  EXPECT_EQ(first, first_text);
  EXPECT_EQ(fetch_time(), get("local.lastconfigfetch"));
}

// Without the metadata the options that the library reads in place are still kept: a refresh must neither
// free the text under a reader nor move the pid files of a running instance.
TEST_F(Startup, WithoutTheChecksTheOptionsReadInPlaceStayUntilTheEnd) {
  // The pid file lies under run1, and each refresh names another path: run2 in round 0, run3 in
  // round 1, run2 again in round 2. The reader succeeds only while the path stays run1.
  const std::string first = root_.path("run1");
  ASSERT_EQ(start({{"local.instance.pidfile.path", first}}, CONFIGMSG_NOLDAP | CONFIGMSG_NOCHECK), 0);
  ASSERT_EQ(configmsg_get_metacache(), nullptr);
  ASSERT_EQ(config_writepidfile("imap", "imapd"), 0);

  std::atomic<bool> done = false;
  std::jthread reader([&] {
    while (!done) {
      unsigned long pid = 0;
      ASSERT_EQ(config_readpidfile("imap", &pid, nullptr), 0);
    }
  });
  for (int round = 0; round < 20; ++round) {
    configure({{"local.instance.pidfile.path", root_.path("run" + std::to_string(round % 2 + 2))}});
    EXPECT_EQ(configmsg_refresh(), 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(flags_of("local.instance.pidfile.path") & CONFIG_FLAG_NOTREFRESHABLE, CONFIG_FLAG_NOTREFRESHABLE);
  EXPECT_EQ(get("local.instance.pidfile.path"), first);
}

// std::exit() runs its exit handlers while the refresh is still under way. The child that
// EXPECT_EXIT forks must leave with 7 and not hang or crash.
TEST_F(Startup, ARefreshCallbackMayEndTheProcess) {
  ASSERT_EQ(start(), 0);
  config_refresh_notify(
      config_getdefaultcache(), [](void*, ConfigCache*) { std::exit(7); }, nullptr, nullptr);
  EXPECT_EXIT(configmsg_refresh(), ::testing::ExitedWithCode(7), "");
}

// The entry hvmsga=directory is what option a reads as once values come from the server, so tests
// use a to tell whether it was reached.
class StartupWithDirectory : public InstalledServer {
 protected:
  // merge() keeps keys that are already present, so a test's own host or port wins over the
  // running server's address. That is how a test starts with outdated settings.
  int start_with(Options options, int flags = 0) {
    options.merge(directory_.options());
    return start(options, flags);
  }

  void set_locations(const std::string& user_directory) {
    root_.write("admin-serv/config/directories.conf",
                "configuration-url: " + directory_.url() + "/o=HalvorneRoot\n" + user_directory);
  }

  ConfigDirectory directory_{{"gen.hvmsginstalledlanguages=en", "hvmsga=directory"}};
};

TEST_F(StartupWithDirectory, AKeyThatIsSetIsReadAfterARefreshAndWhileTheDirectoryIsDown) {
  ASSERT_EQ(start_with({{"a", "file"}, {"local.ldapcachefile", root_.path("cache")}}), 0);
  EXPECT_EQ(configmsg_get_pset(), nullptr);
  // The write goes to the directory, so the loaded value stays until a refresh. The null value is
  // accepted but changes nothing, as the refresh finds the first text.
  EXPECT_EQ(configmsg_setkey("a", "Changed, twice", 0), 0);
  EXPECT_EQ(configmsg_setkey("a", nullptr, 0), 0);
  EXPECT_EQ(get("a"), "directory");
  EXPECT_EQ(configmsg_refresh(), 0);
  EXPECT_EQ(get("a"), "Changed, twice");

  configmsg_free();
  directory_.stop();
  ASSERT_EQ(configmsg_init(path_.c_str(), 0), 0);
  EXPECT_EQ(get("a"), "Changed, twice");
  EXPECT_EQ(log_.take(), "");
  EXPECT_EQ(configmsg_setkey("a", "lost", 0), CONFIGMSG_SETKEY_ERR_OPEN);
}

TEST_F(StartupWithDirectory, TheDefaultStartUpRunsOnceAndKeepsThePropertySet) {
  configure(directory_.options());
  setenv("CONFIGROOT", root_.path("config").c_str(), 1);
  std::vector<std::jthread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] {
      EXPECT_EQ(configmsg_init_default(), 0);
      EXPECT_EQ(configmsg_refresh(), 0);
      configdrvr_pset_closepset(configmsg_get_pset());
    });
  }
  threads.clear();

  // The threads closed the sets they took, so this refresh provides one. Taking it leaves null for
  // the next caller.
  ASSERT_EQ(configmsg_refresh(), 0);
  ConfigWriteDriver* writer = config_writedriver_psetinit(configmsg_get_pset());
  EXPECT_EQ(configmsg_get_pset(), nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->setSingleValueAttr(writer, "a", "kept", nullptr), 0);
  writer->free(writer);
  EXPECT_EQ(configmsg_refresh(), 0);
  EXPECT_EQ(get("a"), "kept");
}

TEST_F(StartupWithDirectory, FollowsTheDirectoriesThatHaveMovedAndRewritesTheFileOnlyThen) {
  // The user URL is split into host users, port 1 and base o=Users. The host and port given to
  // start_with() are outdated, so reading a from the directory proves that the reported location
  // is used for the connection. The password holds a space and is therefore quoted in the file.
  set_locations("user-url: ldap://users:1/o=Users\nuser-bind-dn: cn=mail\nuser-bind-password: new secret\n");
  ASSERT_EQ(start_with({{"local.ldaphost", "old.invalid"}, {"local.ldapport", "1"}}), 0);
  EXPECT_EQ(get("a"), "directory");
  EXPECT_EQ(get("local.ugldapbindcred"), "new secret");
  const std::string synced = read_file(path_);
  EXPECT_THAT(synced, AllOf(HasSubstr("local.ldapbasedn = o=HalvorneRoot\nlocal.ldaphost = 127.0.0.1\n"),
                            HasSubstr("local.ugldapbasedn = o=Users\n"
                                      "local.ugldapbindcred = \"new secret\"\n"
                                      "local.ugldapbinddn = cn=mail\n"
                                      "local.ugldaphost = users\n"
                                      "local.ugldapport = 1\n")));

  configmsg_free();
  // The added line gives away a rewrite from the loaded values: settings already in step must
  // leave the file alone.
  write_file(path_, synced + "! a comment\n");
  ASSERT_EQ(configmsg_init(path_.c_str(), 0), 0);
  EXPECT_EQ(read_file(path_), synced + "! a comment\n");
  EXPECT_EQ(log_.take(), "");
}

TEST_F(StartupWithDirectory, KeepsTheUserDirectorySettingsThatAreLocalOrNotReported) {
  // No case reports a bind name, so cn=old stays even in the last, where the host becomes new.
  // Only the second warns: the reported directory is wanted there, but none is named.
  const struct {
    const char* settings;
    const char* use_local;
    const char* host;
    bool warns;
  } cases[] = {{"user-url: ldap://new/o=Users", "yes", "old", false},
               {"", "no", "old", true},
               {"user-url: ldap://new/o=Users", "no", "new", false}};
  for (const auto& [settings, use_local, host, warns] : cases) {
    set_locations(settings);
    ASSERT_EQ(start_with({{"local.ugldapuselocal", use_local},
                          {"local.ugldaphost", "old"},
                          {"local.ugldapbinddn", "cn=old"}}),
              0);
    EXPECT_EQ(get("local.ugldaphost"), host);
    EXPECT_EQ(get("local.ugldapbinddn"), "cn=old");
    EXPECT_THAT(read_file(path_), HasSubstr("local.ugldapbinddn = cn=old\n"));
    EXPECT_EQ(log_.take().find("Will use previously saved values") != std::string::npos, warns);
    configmsg_free();
  }
}

// These settings give a host and a port but no TLS, so an ldaps URL would send the credentials in the clear.
TEST_F(StartupWithDirectory, KeepsTheSettingsWhenTheAdministrationServerNamesAnotherScheme) {
  const std::string secure_url = "ldaps://" + directory_.url().substr(std::strlen("ldap://"));
  // One refused URL holds back both: in the first case user-url names new with plain ldap, yet
  // local.ugldaphost stays old.
  const struct {
    std::string locations;
    std::string refused;
  } cases[] = {
      {"configuration-url: " + secure_url + "/o=HalvorneRoot\nuser-url: ldap://new/o=Users\n",
       secure_url + "/o=HalvorneRoot"},
      {"configuration-url: " + directory_.url() + "/o=HalvorneRoot\nuser-url: ldaps://new:636/o=Users\n",
       "ldaps://new:636/o=Users"},
      {"configuration-url: " + directory_.url() + "/o=HalvorneRoot\nuser-url: ldapi:///o=Users\n",
       "ldapi:///o=Users"},
  };
  for (const auto& [locations, refused] : cases) {
    root_.write("admin-serv/config/directories.conf", locations);
    EXPECT_EQ(start_with({{"local.ugldaphost", "old"}, {"local.ugldapport", "389"}}), 0) << locations;
    EXPECT_EQ(get("local.ugldaphost"), "old");
    EXPECT_EQ(get("local.ugldapport"), "389");
    EXPECT_EQ(get("local.ldapport"), std::to_string(directory_.port()));
    EXPECT_THAT(read_file(path_), AllOf(Not(HasSubstr("= 636\n")), Not(HasSubstr("= new\n"))));
    EXPECT_THAT(log_.take(), HasSubstr("error=unsupported URL scheme; url=" + refused));
    configmsg_free();
  }
}

TEST_F(StartupWithDirectory, FollowsAMovedDirectoryEvenWhenTheFileCannotBeRewritten) {
  set_locations("user-url: ldap://users/o=Users\n");
  // Nothing can be created under the name of the temporary file.
  std::filesystem::create_directories(path_ + ".tmp." + std::to_string(thread_id()));
  // The temporary name holds this thread's id, so the directory above blocks only a start from
  // this thread. The loaded values still follow the move; the file alone stays behind, and the
  // warning says why.
  ASSERT_EQ(start_with({{"local.ldapport", "1"}}), 0);
  EXPECT_EQ(get("a"), "directory");
  EXPECT_THAT(log_.take(),
              HasSubstr("Warning: func=_configmsg_updateldapinfo; error=cannot sync local configfile "
                        "with information Admin Server: func=_configdrv_file_writefromcache"));
  EXPECT_THAT(read_file(path_), Not(HasSubstr("users")));
}

}  // namespace
}  // namespace drovane::test
