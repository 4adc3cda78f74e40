/*
 * Tests the writer that merges options into a configuration file and puts the result in place
 * through a temporary copy. The fixture holds the target path, a driver for it and a list; tests
 * fill the list with add and pass it on with write_list. Success is judged by reading the file or
 * directory again, since a failed or killed write must leave the old file whole and no copy
 * behind. Processes that are to be killed or limited run as children.
 */
#include <drovane/config_file.h>
#include <drovane/config_write.h>
#include <gmock/gmock.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;

class FileWriter : public ::testing::Test {
 protected:
  ~FileWriter() override {
    driver_->free(driver_);
    kvDeleteList(list_);
  }

  void add(const char* name, const Strings& values) {
    // The entry starts without values, so an empty Strings gives an option with no value at all,
    // unlike one that holds an empty string. The list takes over the entry and is deleted with it
    // in the destructor.
    KvEntry* entry = kvCreateEntry(name, nullptr);
    for (const std::string& value : values) kvAddEntryValue(entry, value.c_str());
    kvAddListEntry(list_, entry);
  }

  int write_list() { return driver_->setMultiAttr(driver_, list_, &error_); }

  TempDir directory_;
  // Members are initialised in the order of their declaration, so the path must stand after the
  // directory and before the driver. The file need not exist when the driver is created.
  std::string path_ = directory_.path("msg.conf");
  ConfigWriteDriver* driver_ = config_writedriver_fileinit(path_.c_str());
  KvList* list_ = kvCreateList(nullptr);
  char* error_ = nullptr;
};

TEST(OptionLine, QuotesOnlyTheValuesThatNeedIt) {
  // An empty value is written as nothing, not as a pair of quotes. Bytes above ASCII, "=" and "!"
  // stay bare, while a comma, a blank, a quote, a backslash and control characters call for
  // quotes.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{nullptr}, "a = "},
      {{"", "\xc3\xa9=!", nullptr}, "a = \n ,\xc3\xa9=!"},
      {{"plain", "x,y", nullptr}, "a = plain\n ,\"x,y\""},
      {{"\"\\\t\n\r ", nullptr}, R"(a = "\"\\\t\n\r ")"},
  };
  for (const auto& [values, line] : cases) {
    EXPECT_EQ(take_string(configwritedrv_file_converttoline("a", values.data(), 0)), line);
  }
  // A null array counts as no values, and the 1 asks for the closing line feed.
  EXPECT_EQ(take_string(configwritedrv_file_converttoline("a", nullptr, 1)), "a = \n");
}

TEST_F(FileWriter, MergesWithTheFileAndSortsIt) {
  // Comments and empty lines do not survive the rewrite, and "1, 2" comes back with one value per
  // line.
  write_file(path_, "! gone\nlocal.y = 1, 2\n\nkept = old\nemptied = old\n");
  EXPECT_EQ(configwritedrvr_file_setkey(path_.c_str(), "local.x", "a b"), 0);
  // A null value leaves the option as it was, so "kept" stays old; the empty string given to
  // "emptied" does clear it.
  EXPECT_EQ(driver_->setSingleValueAttr(driver_, "kept", nullptr, nullptr), 0);
  add("emptied", {""});
  EXPECT_EQ(driver_->setAttr(driver_, list_->entries[0], nullptr), 0);
  EXPECT_EQ(read_file(path_), "emptied = \nkept = old\nlocal.x = \"a b\"\nlocal.y = 1\n ,2\n");
}

TEST_F(FileWriter, WhateverIsWrittenIsReadBack) {
  std::mt19937 random(1);
  std::map<std::string, Strings> options = {{std::string(511, 'n'), {"v"}}, {"a.*;lang-de", {"v"}}};
  for (int i = 0; i < 1000; ++i) {
    Strings values(random() % 4);
    // Every character is followed by another with a chance of three in four, so a quarter of the
    // values are empty. Odd options use the bytes 1 to 255. Even ones stay within 1 to 44, the
    // code of the comma, which crowds in control characters, blanks, quotes and commas. Zero is
    // left out because it would end the C string.
    for (std::string& value : values) {
      while (random() % 4) value += static_cast<char>(1 + random() % (i % 2 ? 255 : ','));
    }
    options["option." + std::to_string(i)] = values;
  }
  for (const auto& [name, values] : options) add(name.c_str(), values);
  ASSERT_EQ(write_list(), 0);

  ConfigCache* cache = config_newcache_fromfile(path_.c_str(), nullptr);
  for (auto& [name, values] : options) {
    // The reader drops empty values, so they must go from the expected list as well.
    std::erase(values, "");
    EXPECT_EQ(take_strings(config_get_multistringcopy(cache, name.c_str())), values) << name;
  }
  config_freecache(cache);
}

TEST_F(FileWriter, RefusesTheWholeListForANameThatTheReaderWouldNotTake) {
  write_file(path_, "! untouched\n");
  const std::string too_long(512, 'n');
  // The name "a = 1\nb" would turn into two options if it were written as it stands. The cast
  // gives the null pointer the same type as the literals, without which the list has no common
  // element type.
  for (const char* name :
       {"a b", "a = 1\nb", "!a", "", "a;x", too_long.c_str(), static_cast<const char*>(nullptr)}) {
    // Each round starts with a fresh list whose first entry is valid, so the unchanged file shows
    // that no part of the list was written.
    kvDeleteList(std::exchange(list_, kvCreateList(kvCreateEntry("good", "1"))));
    add(name, {"1"});
    EXPECT_EQ(write_list(), CONFIG_WRITE_ERR_REPLACE);
    // Resetting the pointer makes every round prove that it sets a text of its own.
    EXPECT_THAT(std::exchange(error_, nullptr), HasSubstr("error=illegal option name"));
    EXPECT_EQ(read_file(path_), "! untouched\n");
  }
}

TEST_F(FileWriter, KeepsTheModeAndTheOwner) {
  write_file(path_, "secret = 1\n");
  std::filesystem::permissions(path_, std::filesystem::perms(0600));
  // Giving a file to another user takes root. Other users get their own ids, with which chown
  // succeeds but changes nothing.
  const uid_t owner = geteuid() == 0 ? 4711 : geteuid();
  const gid_t group = geteuid() == 0 ? 4712 : getegid();
  ASSERT_EQ(chown(path_.c_str(), owner, group), 0);

  ASSERT_EQ(write_list(), 0);
  struct stat status {};
  stat(path_.c_str(), &status);
  // The mask drops the file type and keeps the permission bits, including set-user-id and the
  // like.
  EXPECT_EQ(std::tuple(status.st_mode & ALLPERMS, status.st_uid, status.st_gid),
            std::tuple(0600U, owner, group));
}

TEST_F(FileWriter, LeavesAFileThatItCannotRead) {
  const StderrCapture log;
  write_file(path_, "# broken\n");
  // The old content cannot be merged, so the write is refused instead of replacing it.
  EXPECT_EQ(write_list(), CONFIG_WRITE_ERR_LOAD);
  EXPECT_STREQ(error_, "func=_configdrv_file_setMultiAttr; error=unable to create config cache");
  EXPECT_EQ(read_file(path_), "# broken\n");
}

TEST_F(FileWriter, AFailedWriteLeavesTheOldFileWhole) {
  write_file(path_, "a = 1\n");
  add("b", {"2"});
  // The limit and the ignored signal apply to a whole process, so they are set in a child, which
  // reports through its return value.
  ChildProcess writer([this] {
    const rlimit tiny{8, 8};
    // With its default action the signal would kill the writer; ignored, it lets the write fail
    // with "File too large". The merged text a = 1, b = 2 takes 12 bytes against a limit of 8.
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    return write_list() == CONFIG_WRITE_ERR_REPLACE &&
           std::string_view(error_) == "func=_configdrv_file_writefromcache; error=File too large";
  });
  EXPECT_EQ(writer.wait(), true);
  EXPECT_EQ(read_file(path_), "a = 1\n");
  EXPECT_EQ(list_directory(directory_.path()), Strings{"msg.conf"});
}

// The copy holds the whole configuration, credentials included; nothing would ever remove it.
TEST_F(FileWriter, AWriterKilledAtAnyMomentLeavesNoCopyBehind) {
  std::string text;
  // Thousands of options make each rewrite last longer, which gives the kill a better chance of
  // landing inside one.
  for (int i = 0; i < 3000; ++i)
    text += "local.option" + std::to_string(i) + " = secret" + std::to_string(i) + "\n";
  write_file(path_, text);
  std::mt19937 random(5);
  for (int kill = 0; kill < 40; ++kill) {
    ChildProcess writer([this] {
      for (int round = 0;; ++round)
        configwritedrvr_file_setkey(path_.c_str(), "local.round", std::to_string(round).c_str());
      // The loop has no exit, so this line is never reached; it gives the lambda its return type.
      return 0;
    });
    // The delay runs from 1 to just under 21 milliseconds, which spreads the kills over start-up
    // and different stages of a write.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 20000));
    writer.kill(SIGKILL);
    // Waiting for the child's end keeps two writers from working on the file at once.
    writer.wait();
  }
  EXPECT_EQ(list_directory(directory_.path()), Strings{"msg.conf"});

  // A copy left by a thread that has gone is removed by the next write; one of a thread that runs stays.
  const std::string running = "msg.conf.tmp.1";
  // The number at the end names the writing thread. 4194303 is the highest that 64-bit Linux hands
  // out, so it is most unlikely to be in use, while 1 is the init process and is running.
  directory_.write("msg.conf.tmp.4194303", "secret = 1\n");
  directory_.write(running, "secret = 1\n");
  ASSERT_EQ(configwritedrvr_file_setkey(path_.c_str(), "local.round", "last"), 0);
  EXPECT_EQ(list_directory(directory_.path()), (Strings{"msg.conf", running}));
  ConfigCache* cache = config_newcache_fromfile(path_.c_str(), nullptr);
  ASSERT_NE(cache, nullptr);
  // The last option of the original text is still there, so none of the killed writers cut the
  // file short.
  EXPECT_STREQ(config_get_string(cache, "local.option2999", nullptr), "secret2999");
  config_freecache(cache);
}

TEST_F(FileWriter, WritesTheFileThatALinkNamesAndKeepsTheLink) {
  const TempDir shared;
  const std::string real = shared.write("real.conf", "a = 1\n");
  std::filesystem::create_symlink(real, path_);
  add("b", {"2"});
  ASSERT_EQ(write_list(), 0);
  // Renaming the copy onto the link's own path would have replaced the link with a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(read_file(real), "a = 1\nb = 2\n");
  EXPECT_EQ(list_directory(shared.path()), Strings{"real.conf"});
}

// A link that another user planted would have a root process rewrite any file, in any directory.
TEST_F(FileWriter, FollowsNoLinkOfAnotherUserThanTheTargetsOwner) {
  const TempDir elsewhere;
  const std::string victim = elsewhere.write("other.conf", "admin = root\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::filesystem::create_symlink(victim, path_);
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // lchown changes the link and not its target, so the two now have different owners. It normally
  // takes root, and without that right the test stops here.
  ASSERT_EQ(lchown(path_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  add("b", {"2"});
  EXPECT_EQ(write_list(), CONFIG_WRITE_ERR_REPLACE);
  EXPECT_EQ(read_file(victim), "admin = root\n");
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(list_directory(elsewhere.path()), Strings{"other.conf"});
}

TEST_F(FileWriter, SaysWhyThereIsNoPlaceForTheFile) {
  // A directory at the path does not count as a file to merge, so the write gets as far as the
  // rename, which cannot put a file over a directory.
  std::filesystem::create_directory(path_);
  EXPECT_EQ(write_list(), CONFIG_WRITE_ERR_REPLACE);
  EXPECT_THAT(error_, HasSubstr("error=error in renaming temporary config file"));

  // With the parent directory gone, the write fails one step earlier, when the copy is to be
  // created.
  std::filesystem::remove_all(directory_.path());
  EXPECT_EQ(write_list(), CONFIG_WRITE_ERR_REPLACE);
  EXPECT_THAT(error_, HasSubstr("error=unable to open temporary config file for writing"));

  StderrCapture log;
  // An empty path fails when the driver is created, so the code is the one for loading and the
  // message goes to the log.
  EXPECT_EQ(configwritedrvr_file_setkey("", "a", "1"), CONFIG_WRITE_ERR_LOAD);
  EXPECT_THAT(log.take(), HasSubstr("func=config_writedriver_fileinit; error=need config file path"));
}

}  // namespace
}  // namespace drovane::test
