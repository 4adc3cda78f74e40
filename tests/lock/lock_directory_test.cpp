#include <drovane/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "lock_fixture.h"
#include "support/shared_memory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;

enum class Plant { kLinkToAnotherFile, kGarbage };
enum class User { kFileLock, kLockManagerMutex, kNamedMutex, kLog };

struct Case {
  const char* name;
  Plant plant;
  User user;
};

void PrintTo(const Case& c, std::ostream* out) {
  constexpr const char* users[] = {"FileLock", "LockManagerMutex", "NamedMutex", "Log"};
  *out << c.name << (c.plant == Plant::kGarbage ? "Garbage" : "Link") << users[static_cast<int>(c.user)];
}

std::string random_bytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Whoever may write the lock directory puts something in place of one of its files before a process of the
// instance, root here, uses it.
class PlantedFile : public LockFixture, public ::testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(
    , PlantedFile,
    ::testing::Values(Case{"__db_lock.share", Plant::kLinkToAnotherFile, User::kFileLock},
                      Case{"__db_lock.share", Plant::kLinkToAnotherFile, User::kLockManagerMutex},
                      Case{"__db_lock.share", Plant::kGarbage, User::kFileLock},
                      Case{"gm_queue", Plant::kLinkToAnotherFile, User::kNamedMutex},
                      Case{"gm_queue", Plant::kGarbage, User::kNamedMutex},
                      Case{"gm_hvlog_state_imap", Plant::kLinkToAnotherFile, User::kLog},
                      Case{"gm_hvlog_state_imap", Plant::kGarbage, User::kLog},
                      Case{"gm_hvlog_mutex_imap", Plant::kLinkToAnotherFile, User::kLog}));

TEST_P(PlantedFile, NeitherMisleadsNorIsWrittenThrough) {
  const std::string victim_text = "root's own file, which nobody else may change\n";
  const std::string victim = instance_.directory().write("victim", victim_text);
  chmod(victim.c_str(), 0644);
  const std::string planted = path("lock/") + GetParam().name;
  if (GetParam().plant == Plant::kGarbage) {
    // Short of every record that the file might hold.
    instance_.directory().write(std::string("lock/") + GetParam().name, random_bytes(11));
  } else {
    std::filesystem::create_symlink(victim, planted);
  }

  StderrCapture output;
  const int result = in_child([&] {
    switch (GetParam().user) {
      case User::kFileLock: return lock_nonblocking(open(path("mailbox").c_str(), O_RDWR | O_CREAT, 0600));
      case User::kLockManagerMutex: return db_globalmutex_try(db_globalmutex_open("queue"));
      case User::kNamedMutex: {
        GlobalMutex* mutex = globalmutex_open("queue");
        return mutex ? globalmutex_hold(mutex) : 1;
      }
      case User::kLog:
        configure_log(path("log"));
        hvlog(nullptr, HVLOG_ERROR, "through");
        hvlog(nullptr, HVLOG_ERROR, "again");
        return 0;
    }
    return 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(read_file(victim), victim_text);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(planted)));
  if (GetParam().user == User::kLog) {
    EXPECT_THAT(read_file(path("log/imap")), HasSubstr("Error: again\n"));
  }
  // The lock file's contents do not matter.
  if (GetParam().plant == Plant::kLinkToAnotherFile || GetParam().name != std::string("__db_lock.share")) {
    EXPECT_THAT(output.take(), HasSubstr("replacing " + planted + " in the lock directory"));
  }
}

// A clean-up script, or a hand, cuts the log's shared state short while its writers use it.
using CutShortState = LockFixture;

TEST_F(CutShortState, KillsNoWriterAndLosesNoLine) {
  become_ordinary_user(instance_.directory().path());
  constexpr int kLines = 20000;
  const Shared<std::atomic<int>> written;
  std::vector<ChildProcess> writers;
  writers.reserve(2);
  for (int i = 0; i < 2; ++i) {
    writers.emplace_back([&, i] {
      configure_log(path("log"));
      for (int line = 0; line < kLines; ++line, ++*written) hvlog(nullptr, HVLOG_ERROR, "%d %d", i, line);
      return 0;
    });
  }
  ASSERT_TRUE(eventually([&] { return *written > kLines / 4; }));
  ASSERT_EQ(truncate(path("lock/gm_hvlog_state_imap").c_str(), 0), 0);
  for (ChildProcess& writer : writers) EXPECT_EQ(writer.wait(), 0);

  size_t lines = 0;
  for (const std::string& name : list_directory(path("log"))) {
    const std::string contents = read_file(path("log/" + name));
    for (size_t at = contents.find("Error: "); at != std::string::npos; at = contents.find("Error: ", at + 1))
      ++lines;
  }
  EXPECT_EQ(lines, 2U * kLines);
}

// Root is often the first to use a lock file, and the workers must be able to use it after it.
using FileMadeByRoot = LockFixture;

TEST_F(FileMadeByRoot, BelongsToTheOwnerOfTheLockDirectory) {
  ChildProcess([&] { return become_ordinary_user(instance_.directory().path()), 0; }).wait();
  ASSERT_EQ(in_child([] {
              GlobalMutex* mutex = globalmutex_open("queue");
              return mutex ? globalmutex_hold(mutex) : 1;
            }),
            0);
  EXPECT_EQ(in_child([&] {
              drop_root();
              GlobalMutex* mutex = globalmutex_open("queue");
              return mutex ? globalmutex_hold(mutex) : 1;
            }),
            0);
}

}  // namespace
}  // namespace drovane::test
