/*
 * Checks property sets against a running test directory and their cache file, through the C
 * functions that open, read and change them. The fixture gives each test a fresh directory holding
 * the one property a=1, and a cache path in a temporary directory. Each call of open() makes a new
 * set, so a test can compare the set that wrote with one that reads the result, or stop the
 * directory and see what the cache file alone still gives.
 */
#include <drovane/platform/admin.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "support/config_directory.h"

namespace drovane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using Properties = std::map<std::string, Strings>;

// The set is null when opening failed, and code then gives the reason. A usable set can also come
// with a code of interest, such as PSET_FROM_CACHE.
struct Opened {
  std::unique_ptr<PropertySet, decltype(&psetDelete)> set{nullptr, psetDelete};
  int code = -1;

  Properties properties() const {
    const char* all[] = {"", nullptr};
    AttributeList list = psetGetAttrList(set.get(), all, nullptr);
    Properties found;
    for (AttributeList next = list; *next; ++next) found[(*next)->name] = to_strings((*next)->values);
    deleteAttributeList(list);
    return found;
  }
};

class PropertySets : public ::testing::Test {
 protected:
  Opened open(const char* dn = ConfigDirectory::kConfigDn,
              const char* password = ConfigDirectory::kServerPassword) {
    Opened opened;
    opened.set.reset(psetRealCreate(Slapd::kHost, directory_.port(), dn, ConfigDirectory::kServerDn, password,
                                    cache_file_.c_str(), &opened.code));
    return opened;
  }

  ConfigDirectory directory_{{"a=1"}};
  // Declared before cache_file_, whose initialiser asks it for a path; members are constructed in
  // the order of their declaration.
  TempDir files_;
  std::string cache_file_ = files_.path("cache");
};

TEST_F(PropertySets, KeepOrderCaseAndEveryByteInTheDirectoryAndInTheCacheFile) {
  std::string bytes;
  // Byte 0 is left out because it would end the C string, so this makes 255 characters.
  for (int byte = 1; byte < 256; ++byte) bytes += static_cast<char>(byte);
  const char* values[] = {"b", "B", "", "b", " a ", "\\n\\", bytes.c_str(), "", nullptr};
  const Opened writer = open();
  ASSERT_EQ(psetAddAttribute(writer.set.get(), "A", values), PSET_OK);
  ASSERT_EQ(psetAddSingleValueAttribute(writer.set.get(), bytes.c_str(), ""), PSET_OK);

  const Properties expected = {{"a", {"1"}}, {"A", to_strings(values)}, {bytes, {""}}};
  EXPECT_EQ(writer.properties(), expected);
  directory_.stop();
  const Opened cached = open();
  ASSERT_EQ(cached.code, PSET_FROM_CACHE);
  EXPECT_EQ(cached.properties(), expected);
  EXPECT_EQ(psetSetSingleValueAttr(cached.set.get(), "a", "2"), PSET_ERR_UNREACHABLE);

  directory_.start();
  EXPECT_EQ(open().properties(), expected);
  // The set that was opened before the stop can write again after the restart, without being
  // opened anew.
  EXPECT_EQ(psetSetSingleValueAttr(writer.set.get(), "a", "2"), PSET_OK);
}

TEST_F(PropertySets, SetOnlyWhatExistsAndAddOnlyWhatDoesNot) {
  const Opened opened = open();
  PropertySet* set = opened.set.get();
  char a[] = "a";
  char b[] = "b";
  char* values[] = {b, nullptr};
  const PsetAttribute present{a, values};
  const PsetAttribute missing{b, values};
  const PsetAttribute* both[] = {&present, &missing, nullptr};
  EXPECT_EQ(psetSetAttrList(set, both), PSET_ERR_NO_ATTRIBUTE);
  EXPECT_EQ(psetAddSingleValueAttribute(set, "a", "2"), PSET_ERR_ATTRIBUTE_EXISTS);
  // A null list takes the values away but keeps the attribute, so the next call still finds it to
  // set.
  EXPECT_EQ(psetSetAttr(set, "a", nullptr), PSET_OK);
  EXPECT_EQ(psetSetSingleValueAttr(set, "a", "1"), PSET_OK);
  EXPECT_EQ(directory_.properties(), Strings{"a=1"});

  const char* classes[] = {"hvmsgCfgPartition", nullptr};
  EXPECT_EQ(psetAddEntry(set, "node", "x,cn=y", classes, both), PSET_OK);
  EXPECT_EQ(psetAddEntry(set, "node", "x,cn=y", classes, nullptr), PSET_ERR_ENTRY_EXISTS);
  EXPECT_EQ(take_string(psetGetAttrSingleValue(set, "node.x,cn=y.a", nullptr)), "b");
}

TEST_F(PropertySets, AWriteRepairsWhatWasEditedByHand) {
  directory_.load(std::string("dn: ") + ConfigDirectory::kConfigDn +
                  "\nchangetype: modify\nadd: hvProperty\nhvProperty: \\a=2\\\nhvProperty: bare\n");
  const Opened opened = open();
  EXPECT_EQ(opened.properties(), (Properties{{"a", {"2\\"}}, {"bare", {}}}));
  EXPECT_EQ(psetSetSingleValueAttr(opened.set.get(), "a", "3"), PSET_OK);
  EXPECT_THAT(directory_.properties(), UnorderedElementsAre("a=3", "bare"));
}

TEST_F(PropertySets, TheCacheFileIsPrivateAndItsLossIsReported) {
  write_file(cache_file_, "");
  fs::permissions(cache_file_, fs::perms(0666));
  EXPECT_EQ(open().code, PSET_OK);
  EXPECT_EQ(fs::status(cache_file_).permissions(), fs::perms(0600));

  cache_file_ = files_.path("missing/cache");
  const Opened opened = open();
  ASSERT_EQ(opened.code, PSET_CACHE_NOT_SAVED);
  EXPECT_EQ(opened.properties().size(), 1U);
}

TEST_F(PropertySets, TheCacheFileStandsInOnlyForItsOwnEntryWhileTheDirectoryIsDown) {
  // Gives -1 whenever a set was made, so that a code that accompanies a usable set is not taken
  // for a failure.
  const auto failure = [](const Opened& opened) { return opened.set ? -1 : opened.code; };
  const char* other_dn = "cn=other,o=HalvorneRoot";
  // Fills the cache file that the steps after the stop rely on; the failed openings in between
  // must leave it usable.
  ASSERT_EQ(open().code, PSET_OK);
  EXPECT_EQ(failure(open(ConfigDirectory::kConfigDn, "wrong")), PSET_ERR_BIND);
  EXPECT_EQ(failure(open(ConfigDirectory::kConfigDn, nullptr)), PSET_ERR_DIRECTORY);
  EXPECT_EQ(failure(open(other_dn)), PSET_ERR_NO_ENTRY);

  directory_.stop();
  EXPECT_EQ(failure(open(other_dn)), PSET_ERR_UNREACHABLE);
  EXPECT_EQ(open().code, PSET_FROM_CACHE);
  // Cut by a single byte, the file must be refused as a whole.
  fs::resize_file(cache_file_, fs::file_size(cache_file_) - 1);
  EXPECT_EQ(failure(open()), PSET_ERR_UNREACHABLE);
}

TEST_F(PropertySets, SimultaneousWritersLoseNothingButTheValuesTheyOverwrite) {
  constexpr int kWriters = 3;
  constexpr int kRounds = 8;
  std::vector<std::jthread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([this, writer] {
      const Opened opened = open();
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = std::to_string(writer * kRounds + round);
        EXPECT_EQ(psetAddSingleValueAttribute(opened.set.get(), name.c_str(), "own"), PSET_OK);
        EXPECT_EQ(psetSetSingleValueAttr(opened.set.get(), "a", name.c_str()), PSET_OK);
      }
    });
  }
  // Destroying a jthread joins it, so all writes are done before the count: 3 * 8 names of the
  // writers' own, plus the shared a, make 25.
  writers.clear();
  EXPECT_EQ(directory_.properties().size(), kWriters * kRounds + 1U);
}

}  // namespace
}  // namespace drovane::test
