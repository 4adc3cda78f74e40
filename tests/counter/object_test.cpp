/*
 * Pins down how counter objects behave from creation to deletion: their bytes on disk, the sizes
 * they refuse, how slots are shared and reused, and what becomes of old handles. Most tests build
 * an object from kCounters, claim slots by name and then look at it through the library or by
 * reading the file that belongs to it. Changes reach that file through the mapping, so no handle
 * has to be closed before the file is read. Several tests keep handles across a deletion on
 * purpose and expect them to be refused.
 */
#include <climits>

#include <gmock/gmock.h>

#include "counter/counter_fixture.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using CounterObjects = CounterFixture;

const std::vector<CounterSpec> kCounters = {{"bytes", COUNTER_TYPE_COUNTER, 8},
                                            {"conn", COUNTER_TYPE_GAUGE, 4}};

TEST_F(CounterObjects, HaveTheLayoutThatToolsRead) {
  CounterObject* object = create("imap", 2, kCounters);
  CounterInstance* instance = claim(object, "worker");
  // The two halves differ, and so do the four bytes of the next number, so a swapped order would
  // show up in the file.
  counter_setint64(instance, definition(object, "bytes"), 5, 7);
  counter_setint(instance, definition(object, "conn"), 0x01020304);

  // The stamps are read back from the library because the test cannot know the exact second; the
  // clock check below allows a minute.
  time_t times[2] = {};
  counterobject_getinfo(object, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &times[0], nullptr);
  counterinstance_getinfo(instance, nullptr, &times[1], nullptr);
  const auto created = static_cast<uint32_t>(times[0]);
  const auto claimed = static_cast<uint32_t>(times[1]);
  EXPECT_NEAR(claimed, static_cast<double>(time(nullptr)), 60);

  const std::string zero = words({0});
  // The sizes add up to the first word: 64 header bytes, 2 definitions of 40 and 2 slots of 48
  // make 240. Texts are found by offset: "id" is at 57, after 52 bytes of numbers and the 5 of
  // "imap" with its NUL. In a slot, "bytes" sits at 36 and takes 8, so "conn" sits at 44. The s
  // suffix keeps the NULs inside the literals, where a plain C string would end.
  EXPECT_EQ(read_file(path_ + ".imap"),
            words({240, 0, 64, 144, 2, 2, 1, 8, 48, created, created, 1, 57}) + "imap\0id\0"s + zero +  //
                words({40, 0, 0, 8, 36, 30}) + "bytes\0help\0\0"s + zero +                              //
                words({40, 0, 1, 4, 44, 29}) + "conn\0help\0\0\0"s + zero +                             //
                words({48, 0, 36, claimed, claimed}) + "worker\0\0\0\0\0\0"s + words({0, 5, 7, 0x01020304}) +
                words({48, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(CounterObjects, DescribeThemselves) {
  CounterObject* object = create("imap", 2, kCounters);
  claim(object, "a");
  const char *name, *label, *description;
  int in_use, count, type, size;
  CounterDef** definitions;
  // The test stops here on failure, because the variables below would be read without a value.
  ASSERT_EQ(
      counterobject_getinfo(object, &name, &in_use, &count, &definitions, &label, nullptr, nullptr, nullptr),
      0);
  EXPECT_EQ((Strings{name, label}), (Strings{"imap", "id"}));
  EXPECT_EQ((std::vector{in_use, count}), (std::vector{1, 2}));
  // The array ends with a null pointer after its two definitions.
  EXPECT_EQ(definitions[2], nullptr);

  EXPECT_EQ(counterdef_getinfo(definitions[1], &name, &type, &size, &description), 0);
  EXPECT_EQ((Strings{name, description}), (Strings{"conn", "help"}));
  EXPECT_EQ((std::vector{type, size}), (std::vector<int>{COUNTER_TYPE_GAUGE, 4}));
  std::free(definitions);
  // A mere prefix of "conn" must not match.
  EXPECT_EQ(counterobject_getcounterinfo(object, "con", nullptr, nullptr, nullptr, nullptr),
            COUNTER_ERR_NOT_FOUND);
}

TEST_F(CounterObjects, CreatingOneAgainLeavesItUntouched) {
  CounterObject* object = create("imap", 1, kCounters);
  counter_setint(claim(object, "a"), definition(object, "conn"), 9);
  const std::string before = read_file(path_ + ".imap");

  CounterObjectHeader* header = nullptr;
  // Slots, name length and counters all differ from the existing object, yet the call succeeds and
  // not one byte of the file changes.
  counterobjectcreate_begin("imap", 100, 64, nullptr, &header);
  EXPECT_EQ(counterobjectcreate_done(header, registry_), 0);
  EXPECT_EQ(read_file(path_ + ".imap"), before);
}

TEST_F(CounterObjects, SizesThatTheFileCannotHoldAreRefused) {
  CounterObjectHeader* header = nullptr;
  EXPECT_EQ(counterobjectcreate_begin("imap", -1, 8, nullptr, &header), COUNTER_ERR_MAPPING);
  for (const int size : {-4, INT_MAX}) {
    // A refused counter leaves header null, so each size needs a new one.
    counterobjectcreate_begin("imap", 1, 8, nullptr, &header);
    EXPECT_EQ(counterobjectcreate_addcounter(&header, "x", COUNTER_TYPE_STRING, size, nullptr),
              COUNTER_ERR_MAPPING);
    EXPECT_EQ(header, nullptr);
  }
  // A slot has 20 bytes of numbers before its name, so with 7 characters and a NUL it takes at
  // least 28. That makes 3758096384 bytes or more for 1 << 27 slots, which is beyond INT_MAX.
  counterobjectcreate_begin("imap", 1 << 27, 7, nullptr, &header);
  EXPECT_EQ(counterobjectcreate_done(header, registry_), COUNTER_ERR_MAPPING);
  counterobjectcreate_begin("imap", 1, 8, nullptr, &header);
  EXPECT_EQ(counterobjectcreate_done(header, nullptr), COUNTER_ERR_NO_REGISTRY);
  // Only the registry itself is there: no refused object left a file behind.
  EXPECT_EQ(list_directory(directory_.path()), Strings{"counter"});
}

// Sites have layouts whose numbers, and whose slots' stamps, lie off 4-byte boundaries; processes change
// those under a lock, so every layout is made.
TEST_F(CounterObjects, AreMadeInEveryLayout) {
  const struct {
    int slots;
    std::vector<CounterSpec> counters;
  } cases[] = {
      {1, {{"name", COUNTER_TYPE_STRING, 5}, {"sum", COUNTER_TYPE_COUNTER, 4}}},
      {1, {{"name", COUNTER_TYPE_URL, 6}, {"time", COUNTER_TYPE_TIME, 8}}},
      {2, {{"sum", COUNTER_TYPE_GAUGE, 8}, {"name", COUNTER_TYPE_DN, 3}}},
      {2, {{"name", COUNTER_TYPE_STRING, 5}}},
      {3, {{"name", COUNTER_TYPE_URL, 6}, {"more", COUNTER_TYPE_DN, 1}}},
      {4, {{"host", COUNTER_TYPE_STRING, 255}}},
      {4, {{"peer", COUNTER_TYPE_STRING, 46}, {"sessions", COUNTER_TYPE_COUNTER, 4}}},
  };
  for (const auto& [slots, counters] : cases) {
    CounterObjectHeader* header = nullptr;
    ASSERT_EQ(counterobjectcreate_begin("odd", slots, kMaxNameLength, nullptr, &header), 0);
    for (const CounterSpec& spec : counters) {
      ASSERT_EQ(counterobjectcreate_addcounter(&header, spec.name, spec.type, spec.size, nullptr), 0);
    }
    EXPECT_EQ(counterobjectcreate_done(header, registry_), 0);
    EXPECT_EQ(object_names(), Strings{"odd"});
    // The name must be free again before the next round, since creating an object that exists
    // would keep the earlier layout.
    EXPECT_EQ(counterobject_delete(registry_, "odd"), 0);
  }
}

TEST_F(CounterObjects, DeletionEndsAllHandlesAlsoWhenTheObjectReturnsAtOnce) {
  CounterObject* object = create("imap", 1, kCounters);
  CounterInstance* old = claim(object, "old");
  CounterDef* conn = definition(object, "conn");
  ASSERT_EQ(counterobject_delete(registry_, "imap"), 0);

  CounterObject* reopened = nullptr;
  CounterInstance* instance = nullptr;
  EXPECT_EQ(object_names(), Strings{});
  EXPECT_EQ(counterobject_open(registry_, "imap", 0, &reopened), COUNTER_ERR_NOT_FOUND);
  EXPECT_EQ(counterinstance_open(object, "old", 0, &instance), COUNTER_ERR_DELETED);
  EXPECT_EQ(counter_addint(old, conn, 1), COUNTER_ERR_DELETED);
  // The answer is an error, but the handle is used again below and released by the fixture.
  EXPECT_EQ(counterobject_close(object), COUNTER_ERR_DELETED);

  // The new object has the same name and layout. The old instance handle stays dead, whereas the
  // object handle finds the new file and lists its slot.
  claim(create("imap", 1, kCounters), "new");
  EXPECT_EQ(counter_addint(old, conn, 1), COUNTER_ERR_DELETED);
  EXPECT_EQ(instance_names(object), Strings{"new"});

  // The old mapping is too short for this one.
  counterobject_delete(registry_, "imap");
  create("imap", 1000, kCounters);
  EXPECT_EQ(counterinstance_open(object, "old", 0, &instance), COUNTER_ERR_MAPPING);
}

TEST_F(CounterObjects, GiveEachNameOneSlot) {
  CounterObject* object = create("imap", 4, kCounters);
  CounterInstance* instance = nullptr;
  // With 1 as the third argument a missing name is reported and no slot is claimed.
  EXPECT_EQ(counterinstance_open(object, "a", 1, &instance), COUNTER_ERR_NOT_FOUND);
  // The second "a" shares the first one's slot and the last name is cut to 8 characters, so four
  // slots are now in use.
  for (const char* name : {"a", "b", "a", "c", "123456789"}) claim(object, name);
  // The full nine characters do not match the stored "12345678", so this name needs a new slot and
  // there is none.
  EXPECT_EQ(counterinstance_open(object, "123456789", 0, &instance), COUNTER_ERR_FULL);

  EXPECT_EQ(counterinstance_delete(object, "b"), 0);
  EXPECT_EQ(counterinstance_delete(object, "b"), COUNTER_ERR_NOT_FOUND);
  // "c" already has the third slot and must keep it, although the second one is now free.
  claim(object, "c");
  EXPECT_EQ(instance_names(object), (Strings{"a", "c", "12345678"}));
  // Skipping counts used slots only, so 1 passes over "a" and the gap costs nothing. A maximum of
  // 0 means no limit, but a negative one gives an empty list.
  EXPECT_EQ(instance_names(object, 1, 0), (Strings{"c", "12345678"}));
  EXPECT_EQ(instance_names(object, 1, 1), Strings{"c"});
  EXPECT_EQ(instance_names(object, 4, 0), Strings{});
  EXPECT_EQ(instance_names(object, 0, -1), Strings{});
  // "d" fills the gap, and the list follows the slots rather than the order of claiming.
  claim(object, "d");
  EXPECT_EQ(instance_names(object, 0, INT_MAX), (Strings{"a", "d", "c", "12345678"}));
}

TEST_F(CounterObjects, AReusedSlotStartsAtZeroAndIsClosedToEveryEarlierHandle) {
  CounterObject* object = create("imap", 1, kCounters);
  CounterDef* bytes = definition(object, "bytes");
  std::vector<CounterInstance*> earlier;
  for (int round = 0; round < 5; ++round) {
    CounterInstance* instance = claim(object, "worker");
    // The slot and the name are the same in every round, so only something that changes with each
    // claim can tell the handles apart. In the last round four old ones are tried.
    for (CounterInstance* old : earlier) {
      EXPECT_EQ(counter_addint(old, bytes, 1), COUNTER_ERR_DELETED);
      EXPECT_EQ(counterinstance_getinfo(old, nullptr, nullptr, nullptr), COUNTER_ERR_DELETED);
    }
    time_t updated = 0;
    EXPECT_EQ(counterinstance_getinfo(instance, nullptr, nullptr, &updated), 0);
    EXPECT_LE(updated, time(nullptr));
    EXPECT_EQ(read(instance, bytes), 0);
    // Leaves a number behind that the next round must not see.
    EXPECT_EQ(counter_setint64(instance, bytes, 1, 1), 0);
    EXPECT_EQ(counterinstance_delete(object, "worker"), 0);
    earlier.push_back(instance);
  }
}

}  // namespace
}  // namespace drovane::test
