/*
 * Builds a small machine in a temporary directory and checks how server roots and instances are
 * listed and how a configuration file is chosen from them. The roots file names the server roots,
 * each root's Instances.conf names its instances, and an instance counts when its msg.conf exists.
 * Each test writes the roots file it needs; until then there is none.
 */
#include "server/locations.h"

#include <drovane/server_config.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/main_config.h"
#include "support/c_results.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

class ServerLocations : public ::testing::Test {
 protected:
  ServerLocations() {
    // A value from the surrounding environment, or from an earlier test in this process, would
    // take precedence over the lists.
    unsetenv("CONFIGROOT");
    // The lists vary on purpose: a CRLF ending, an empty line, an instance without a directory,
    // and in the second root a last line without a newline.
    machine_.write("one/bin/msg/admin/Instances.conf", "a\r\n\nremoved\n");
    machine_.write("two/bin/msg/admin/Instances.conf", "a\nb");
    for (const char* instance : {"one/msg-a", "two/msg-a", "two/msg-b"}) {
      machine_.write(std::string(instance) + "/config/msg.conf", "");
    }
  }

  // Replaces the whole roots file, so a later call in the same test does not add to the earlier
  // one.
  void list_roots(const Strings& roots) {
    std::string text;
    for (const std::string& root : roots) text += machine_.path(root) + "\r\n\n";
    write_file(roots_file_, text);
  }

  std::optional<std::string> locate(const char* instance) {
    return server::locate_config_file(roots_file_, instance);
  }

  TempDir machine_;
  std::string roots_file_ = machine_.path("hvserver.cfg");
};

TEST_F(ServerLocations, OnlyWhatIsInstalledIsListed) {
  char** names = nullptr;
  int count = -1;
  // No roots file has been written yet, and the temporary directory itself has no Instances.conf;
  // both count as lists that cannot be opened.
  EXPECT_EQ(server::list_server_roots(roots_file_, &names, &count), CONFIGMSG_LIST_ERR_OPEN);
  EXPECT_EQ(configmsg_getserverinstances(machine_.path().c_str(), &names, &count), CONFIGMSG_LIST_ERR_OPEN);

  list_roots({"removed"});
  // A readable list of which nothing is installed is a success with no names. The count starts at
  // -1, so the 0 must have been written by the call.
  EXPECT_EQ(server::list_server_roots(roots_file_, &names, &count), 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(count, 0);

  list_roots({"two", "removed", "one"});
  EXPECT_EQ(server::list_server_roots(roots_file_, &names, &count), 0);
  // Keeps the order of the file, not that of the alphabet.
  EXPECT_EQ(take_strings(names), (Strings{machine_.path("two"), machine_.path("one")}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(configmsg_getserverinstances(machine_.path("one").c_str(), &names, &count), 0);
  EXPECT_EQ(take_strings(names), Strings{"a"});
}

TEST_F(ServerLocations, AFifoInPlaceOfAListIsRefused) {
  // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so a reader
  // that did not guard against it would hang.
  ASSERT_EQ(mkfifo(roots_file_.c_str(), 0600), 0);
  char** names = nullptr;
  int count = -1;
  EXPECT_EQ(server::list_server_roots(roots_file_, &names, &count), CONFIGMSG_LIST_ERR_OPEN);
  EXPECT_EQ(locate(nullptr), std::nullopt);

  const std::string instances = machine_.path("one/bin/msg/admin/Instances.conf");
  // mkfifo() fails on a path that exists, so the regular file has to go first.
  ASSERT_EQ(unlink(instances.c_str()), 0);
  ASSERT_EQ(mkfifo(instances.c_str(), 0600), 0);
  EXPECT_EQ(configmsg_getserverinstances(machine_.path("one").c_str(), &names, &count),
            CONFIGMSG_LIST_ERR_OPEN);
}

// What stands before a NUL names an installed root or instance, but the line does not.
TEST_F(ServerLocations, ALineWithANulNamesNothing) {
  write_file(roots_file_,
             machine_.path("one") + std::string("\0/elsewhere\n", 12) + machine_.path("two") + "\n");
  // The length of 12 is given because construction from a plain literal would stop at the NUL: one
  // for "a", one for the NUL, seven for "../../x", and three for the rest.
  machine_.write("two/bin/msg/admin/Instances.conf", std::string("a\0../../x\nb\n", 12));
  char** names = nullptr;
  int count = -1;
  EXPECT_EQ(server::list_server_roots(roots_file_, &names, &count), 0);
  EXPECT_EQ(take_strings(names), Strings{machine_.path("two")});
  EXPECT_EQ(configmsg_getserverinstances(machine_.path("two").c_str(), &names, &count), 0);
  EXPECT_EQ(take_strings(names), Strings{"b"});
}

TEST_F(ServerLocations, TheConfigurationFileIsFoundWhenItIsUnique) {
  EXPECT_EQ(locate(nullptr), std::nullopt);
  list_roots({"one", "removed"});
  // Root one also lists "removed", but as that is not installed, msg-a is the only candidate.
  EXPECT_EQ(locate(nullptr), machine_.path("one/msg-a/config/msg.conf"));
  list_roots({"two"});
  EXPECT_EQ(locate(nullptr), std::nullopt);
  // With a single root, a named instance gets its path even though msg-new does not exist. Without
  // a name, the same root is ambiguous between a and b.
  EXPECT_EQ(locate("new"), machine_.path("two/msg-new/config/msg.conf"));
  list_roots({"one", "two"});
  EXPECT_EQ(locate(nullptr), std::nullopt);
  // The name alone does not decide, since both roots have an instance a.
  EXPECT_EQ(locate("a"), std::nullopt);
}

TEST_F(ServerLocations, StartUpFailsUntilTheMachineHasOneInstance) {
  constexpr int kFileAlone = CONFIGMSG_NOLDAP | CONFIGMSG_NOCHECK;
  StderrCapture log;
  list_roots({"two"});
  EXPECT_EQ(server::start_up(roots_file_, nullptr, kFileAlone), CONFIGMSG_ERR_NOT_FOUND);
  EXPECT_THAT(log.take(),
              ::testing::HasSubstr("error=cannot find config file; file=msg.conf; msg=make sure"));
  // The failed start must leave nothing behind in the process-wide state, or the second start
  // below would not begin afresh.
  EXPECT_FALSE(mainconfig.lock || mainconfig.path || config_getdefaultcache());

  list_roots({"one"});
  ASSERT_EQ(server::start_up(roots_file_, nullptr, kFileAlone), 0);
  EXPECT_EQ(mainconfig.path, machine_.path("one/msg-a/config/msg.conf"));
  // The main configuration belongs to the process, so it is released here before another test
  // runs.
  configmsg_free();
}

TEST_F(ServerLocations, ConfigRootWinsUnlessAnInstanceIsNamed) {
  list_roots({"one"});
  const std::string installed = machine_.path("one/msg-a/config/msg.conf");
  // One trailing slash or backslash is dropped before the file name is added. "/" then leaves
  // nothing and behaves like the empty value: the installed instance is used.
  const std::pair<const char*, std::string> cases[] = {{"/x", "/x/msg.conf"},
                                                       {"/x/", "/x/msg.conf"},
                                                       {"/x\\", "/x/msg.conf"},
                                                       {"/", installed},
                                                       {"", installed}};
  for (const auto& [variable, path] : cases) {
    setenv("CONFIGROOT", variable, 1);
    EXPECT_EQ(locate(nullptr), path) << variable;
    EXPECT_EQ(locate("a"), installed);
  }
}

}  // namespace
}  // namespace drovane::test
