/*
 * Spoils files of the lock directory and checks that locks, named mutexes and logs keep working.
 * One suite plants a link or garbage before a child uses the file, the next empties the log's
 * state file under two writers, the third raises SIGBUS around an open named mutex, and the last
 * has root use a mutex file before an ordinary user. The library runs in child processes, so a
 * fatal signal ends a child and reaches the test as an exit status.
 */
#include <drovane/log.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "lock_fixture.h"
#include "support/shared_memory.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;

enum class Plant { kLinkToAnotherFile, kGarbage };
// PrintTo indexes its array by these values, so both must keep the same order: kNamedMutex is 2
// and prints users[2], "NamedMutex".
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

// The planted name has to be a file that the user really opens: the mutex "queue" lives in
// gm_queue, and a log with the service name "imap" keeps its state and its mutex in the two
// gm_hvlog_ files.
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

  // Starts before the child does, so that the child's messages go to the capture.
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
  // symlink_status does not follow a link, so a link left in place fails here even though it leads
  // to a regular file.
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
  // Lives in shared memory, since ordinary memory is separate after the fork and the writers'
  // counts would not reach this process.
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
  // More than 5000 of the 40000 lines are written by now, so the cut falls amid the writing. A
  // mapping of the file stays, but touching a page beyond the new end raises SIGBUS, which would
  // show in a writer's status.
  ASSERT_EQ(truncate(path("lock/gm_hvlog_state_imap").c_str(), 0), 0);
  for (ChildProcess& writer : writers) EXPECT_EQ(writer.wait(), 0);

  size_t lines = 0;
  // The lines may be spread over rolled files, so the whole directory is searched. A new file's
  // header says "Information: " and does not add to the count.
  for (const std::string& name : list_directory(path("log"))) {
    const std::string contents = read_file(path("log/" + name));
    for (size_t at = contents.find("Error: "); at != std::string::npos; at = contents.find("Error: ", at + 1))
      ++lines;
  }
  EXPECT_EQ(lines, 2U * kLines);
}

// A named mutex guards its mapping with a SIGBUS handler of the library's; every other SIGBUS must do what it
// did without the library: run the daemon's handler, be ignored, or end the process.
enum class Disposition { kDefault, kIgnored, kHandlerBefore, kHandlerAfter };
enum class Bus { kOwnMappingCut, kSent, kMutexFileCut };

struct BusCase {
  const char* name;
  Disposition disposition;
  Bus bus;
  int status;  // 128 plus the signal that ends the process
};

void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

class BusError : public LockFixture, public ::testing::WithParamInterface<BusCase> {};

// Differs from 0, from the child's failure codes 1 to 5 and from 128 plus a signal, so the status
// tells that the handler ran.
constexpr int kHandled = 42;

INSTANTIATE_TEST_SUITE_P(
    , BusError,
    ::testing::Values(
        BusCase{"OfItsOwnMappingEndsTheProcess", Disposition::kDefault, Bus::kOwnMappingCut, 128 + SIGBUS},
        BusCase{"OfItsOwnMappingGoesToTheHandlerBefore", Disposition::kHandlerBefore, Bus::kOwnMappingCut,
                kHandled},
        BusCase{"OfItsOwnMappingGoesToTheHandlerAfter", Disposition::kHandlerAfter, Bus::kOwnMappingCut,
                kHandled},
        BusCase{"OfItsOwnMappingEndsTheProcessThoughIgnored", Disposition::kIgnored, Bus::kOwnMappingCut,
                128 + SIGBUS},
        BusCase{"SentEndsTheProcess", Disposition::kDefault, Bus::kSent, 128 + SIGBUS},
        BusCase{"SentStaysIgnored", Disposition::kIgnored, Bus::kSent, 0},
        BusCase{"SentGoesToTheHandlerBefore", Disposition::kHandlerBefore, Bus::kSent, kHandled},
        BusCase{"OfTheMutexFileIsTheLibrarys", Disposition::kHandlerBefore, Bus::kMutexFileCut, 0}),
    [](const auto& bus_case) { return std::string(bus_case.param.name); });

TEST_P(BusError, OutsideTheLibrarysMappingsIsLeftToTheDaemon) {
  const std::string own = path("own");
  const int status = in_child([&] {
    const auto set = [&] {
      // A sanitizer's runtime would otherwise stand in for the default.
      if (GetParam().disposition == Disposition::kDefault) {
        signal(SIGBUS, SIG_DFL);
      } else if (GetParam().disposition == Disposition::kIgnored) {
        signal(SIGBUS, SIG_IGN);
      } else {
        // _exit may be called in a signal handler. Returning instead would run the faulting store
        // again.
        signal(SIGBUS, [](int) { _exit(kHandled); });
      }
    };
    // The order against globalmutex_open is what the cases vary: kHandlerAfter is set over
    // whatever the library has installed by then, while the other dispositions are there before
    // the mutex is opened.
    if (GetParam().disposition != Disposition::kHandlerAfter) set();
    GlobalMutex* mutex = globalmutex_open("queue");
    if (!mutex) return 1;
    if (GetParam().disposition == Disposition::kHandlerAfter) set();
    const int fd = open(own.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
    auto* bytes = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (bytes == MAP_FAILED) return 3;
    switch (GetParam().bus) {
      case Bus::kOwnMappingCut:
        if (ftruncate(fd, 0) != 0) return 4;
        // The page now lies beyond the end of the file, so this store raises SIGBUS. The kernel
        // does not let a fault of this kind be ignored: with SIG_IGN the process still ends,
        // whereas a SIGBUS sent by kill stays ignored and the child returns 0.
        bytes[0] = 1;
        return 0;
      case Bus::kSent: kill(getpid(), SIGBUS); return 0;
      case Bus::kMutexFileCut:
        // The mutex is already open, so its mapping loses the file beneath it. Status 0 then shows
        // that the daemon's handler, which would exit with 42, did not run.
        if (truncate(path("lock/gm_queue").c_str(), 0) != 0) return 4;
        globalmutex_hold(mutex);
        globalmutex_release(mutex);
        return 0;
    }
    return 5;
  });
  EXPECT_EQ(status, GetParam().status);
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
  // The first child ended without releasing the mutex, so this one must both open the file without
  // root's rights and take over from a holder that is gone.
  EXPECT_EQ(in_child([&] {
              drop_root();
              GlobalMutex* mutex = globalmutex_open("queue");
              return mutex ? globalmutex_hold(mutex) : 1;
            }),
            0);
}

}  // namespace
}  // namespace drovane::test
