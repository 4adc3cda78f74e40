/*
 * Checks the registry file, which lists the names of the counter objects, and the table of counter
 * types. Names are added and removed both through the open handle and by path, and the results are
 * compared with the file's bytes or with the list that the handle gives. Other tests fill the list
 * to its last byte, move the file, delete it and lock it from a second descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>

#include "counter/counter_fixture.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using CounterRegistryFile = CounterFixture;

TEST_F(CounterRegistryFile, KeepsItsLayoutAsNamesComeAndGo) {
  // The second "pop" succeeds without a second entry.
  for (const char* name : {"imap", "pop", "smtp", "pop"}) {
    EXPECT_EQ(_counterreg_addentry(nullptr, path_.c_str(), name), 0);
  }
  // "po" is not listed. Removing it still gives 0 and must not touch "pop", which starts the same
  // way.
  for (const char* name : {"imap", "po"}) EXPECT_EQ(_counterreg_removeentry(path_.c_str(), name), 0);

  time_t created = 0;
  time_t modified = 0;
  ASSERT_EQ(counterreg_getinfo(registry_, nullptr, nullptr, nullptr, nullptr, &created, &modified), 0);
  EXPECT_NEAR(static_cast<double>(created), static_cast<double>(time(nullptr)), 60);
  // Eight words take 32 bytes and the path's NUL one more, so the list starts at 33 plus the
  // path's length. "pop" and "smtp" with their NULs take 4 + 5 = 9 bytes, hence the end at list +
  // 9.
  const auto list = static_cast<uint32_t>(33 + path_.size());
  std::string expected =
      words({16384, 0, list, list + 9, 2, uint32_t(created), uint32_t(modified), 1}) + path_ + "\0pop\0smtp"s;
  // Fills up with zeros, which also supply the NUL after "smtp".
  expected.resize(16384);
  EXPECT_EQ(read_file(path_), expected);
  EXPECT_EQ(object_names(), (Strings{"pop", "smtp"}));
}

// An empty name would end the list for every reader, and hide the names behind it.
TEST_F(CounterRegistryFile, AnEmptyNameIsNeverListed) {
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, "imap"), 0);
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, ""), COUNTER_ERR_MAPPING);
  EXPECT_EQ(_counterreg_addentry(nullptr, path_.c_str(), ""), COUNTER_ERR_MAPPING);
  CounterObjectHeader* header = nullptr;
  EXPECT_EQ(counterobjectcreate_begin("", 1, 8, nullptr, &header), COUNTER_ERR_MAPPING);
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, "pop"), 0);
  EXPECT_EQ(object_names(), (Strings{"imap", "pop"}));
}

TEST_F(CounterRegistryFile, AFullListRefusesANameButNotItsObject) {
  // The 2 bytes kept back are the name's NUL and the empty name that ends the list. With a path of
  // 27 characters the longest name has 16384 - 60 - 2 = 16322, and one more is refused.
  const std::string longest(16384 - (33 + path_.size()) - 2, 'x');
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, (longest + "x").c_str()), COUNTER_ERR_FULL);
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, longest.c_str()), 0);
  // The object opens by its own file, so it works without being listed.
  EXPECT_NE(create("imap", 1, {}), nullptr);
  EXPECT_EQ(object_names(), Strings{longest});
}

TEST_F(CounterRegistryFile, StartsAfreshAfterDeletionOrUnderAnotherPath) {
  _counterreg_addentry(registry_, nullptr, "imap");
  const std::string copy = directory_.path("copy");
  CounterRegistry* other = nullptr;
  EXPECT_EQ(counterreg_open(copy.c_str(), COUNTERREG_EXISTING, &other), COUNTER_ERR_MAPPING);
  std::filesystem::copy_file(path_, copy);

  // EXISTING has to come first. It shows the copy as it was, with the old path and one name, while
  // CREATE notices the foreign path and starts an empty list.
  for (const int mode : {COUNTERREG_EXISTING, COUNTERREG_CREATE}) {
    const char* stored = nullptr;
    int count = -1;
    ASSERT_EQ(counterreg_open(copy.c_str(), mode, &other), 0);
    EXPECT_EQ(counterreg_getinfo(other, &stored, &count, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(stored, mode == COUNTERREG_CREATE ? copy : path_);
    EXPECT_EQ(count, mode == COUNTERREG_CREATE ? 0 : 1);
    EXPECT_EQ(counterreg_close(other), 0);
  }

  EXPECT_EQ(counterreg_delete(path_.c_str()), 0);
  EXPECT_EQ(counterreg_getinfo(registry_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            COUNTER_ERR_DELETED);
  EXPECT_EQ(counterreg_close(registry_), COUNTER_ERR_DELETED);
  // Adding by path makes a new file, and the handle opened before the deletion then reads that
  // one.
  EXPECT_EQ(_counterreg_addentry(nullptr, path_.c_str(), "pop"), 0);
  EXPECT_EQ(object_names(), Strings{"pop"});
}

// A process that is stopped while it changes the list holds the others up briefly, and they then change
// nothing: it may be in the middle of the list.
TEST_F(CounterRegistryFile, AProcessStuckInItsSetupHoldsNobodyUpForLongAndIsNotWrittenOver) {
  const int stuck = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  // Start and length stay 0, which locks from the beginning to the end of the file, however far it
  // grows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file and not to the process, so it blocks the library
  // even within this one process.
  ASSERT_EQ(fcntl(stuck, F_OFD_SETLK, &whole), 0);
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, "imap"), COUNTER_ERR_MAPPING);
  // Closing the only descriptor drops the lock.
  close(stuck);
  EXPECT_EQ(object_names(), Strings{});
  EXPECT_EQ(_counterreg_addentry(registry_, nullptr, "imap"), 0);
  EXPECT_EQ(object_names(), Strings{"imap"});
}

TEST(CounterTypes, AreNamedExactly) {
  int type = 0;
  for (const char* name : {"COUNTER", "GAUGE", "TIME", "IPADDRESS", "STRING", "URL", "DN"}) {
    EXPECT_EQ(counterlib_gettypebyname(name), type);
    EXPECT_STREQ(counterlib_gettypebyid(type), name);
    // The numbers follow the order of the names, so STRING, URL and DN are 4, 5 and 6.
    EXPECT_EQ(counterlib_isstringtype(type), type >= 4);
    ++type;
  }
  EXPECT_EQ(counterlib_gettypebyname("counter"), -1);
  EXPECT_STREQ(counterlib_gettypebyid(-1), "INVAL");
  EXPECT_STREQ(counterlib_gettypebyid(7), "INVAL");
}

}  // namespace
}  // namespace drovane::test
