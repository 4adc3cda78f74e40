/*
 * Checks what the counter calls store, return and refuse, on a shared object "imap" in which the
 * instance "a" is already claimed. Tests write through the counter calls and compare exact bits or
 * bytes, so that a wrong sign, width or carry shows. Arithmetic comes first, then refusals and
 * strings, then the two ways to read in bulk: a walk over an object and a prepared list. The calls
 * take an instance together with a definition, so both have to be obtained beforehand.
 */
#include <functional>

#include "counter/counter_fixture.h"
#include "support/allocation_counter.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;

class CounterValues : public CounterFixture {
 protected:
  // Members are initialised in this order, so the object must stand before the instance and the
  // definitions taken from it. The counter text has the size of wide but another type, and tiny
  // has its type but another size, so the refusals below test both conditions separately.
  CounterObject* object_ = create("imap", 3,
                                  {{"narrow", COUNTER_TYPE_GAUGE, 4},
                                   {"wide", COUNTER_TYPE_COUNTER, 8},
                                   {"text", COUNTER_TYPE_DN, 8},
                                   {"tiny", COUNTER_TYPE_COUNTER, 2},
                                   {"pad", COUNTER_TYPE_STRING, 2}});
  CounterInstance* instance_ = claim(object_, "a");
  CounterDef* narrow_ = definition(object_, "narrow");
  CounterDef* wide_ = definition(object_, "wide");
  CounterDef* text_ = definition(object_, "text");
  CounterDef* tiny_ = definition(object_, "tiny");
};

constexpr uint64_t kHigh = uint64_t{1} << 32;

// With slots of an odd number of words, 64 slots put each value at every word of a cache line, and so an
// 8-byte one also across two.
TEST_F(CounterValues, ComputeTheSameAtEveryAlignment) {
  CounterObject* object = create("odd", 64, {{"n", 0, 4}, {"w", 0, 8}, {"pad", COUNTER_TYPE_STRING, 4}});
  CounterDef* n = definition(object, "n");
  CounterDef* w = definition(object, "w");
  // The operations capture this variable by reference. It may be null while the table is built,
  // and each round of the loop points all rows at the slot just claimed.
  CounterInstance* i = nullptr;
  // 5 - 7 is -2, stored as 0xFFFFFFFE. 2 * kHigh - 1 holds 1 in its high word and 0xFFFFFFFF in
  // its low one; adding 3 low and 4 high carries one up and gives 6 * kHigh + 2. Minimum and
  // maximum treat narrow values as signed, so -1 is below 0, but wide ones as unsigned, with the
  // high word deciding before the low one.
  const struct {
    CounterDef* counter;
    uint64_t before;
    std::function<int()> operation;
    uint64_t after;
  } cases[] = {
      {n, 5, [&] { return counter_addint(i, n, -7); }, 0xFFFFFFFE},
      {n, 0xFFFFFFFF, [&] { return counter_addint(i, n, 2); }, 1},
      {n, 0, [&] { return counter_setintminmax(i, n, -1, COUNTER_MAXIMUM); }, 0},
      {n, 0, [&] { return counter_setintminmax(i, n, -1, COUNTER_MINIMUM); }, 0xFFFFFFFF},
      {n, 255, [&] { return counter_setintminmax(i, n, 256, COUNTER_MAXIMUM); }, 256},
      {w, 7 * kHigh + 5, [&] { return counter_setint(i, w, -1); }, 0xFFFFFFFF},
      {w, 0xFFFFFFFF, [&] { return counter_addint(i, w, 1); }, kHigh},
      {w, 0x7FFFFFFF, [&] { return counter_addint(i, w, 1); }, 0x80000000},
      {w, 2 * kHigh - 1, [&] { return counter_addint64(i, w, 3, 4); }, 6 * kHigh + 2},
      {w, kHigh, [&] { return counter_addint64(i, w, UINT32_MAX, UINT32_MAX); }, kHigh - 1},
      {w, kHigh, [&] { return counter_setintminmax(i, w, 9, COUNTER_MINIMUM); }, 9},
      {w, kHigh, [&] { return counter_setintminmax(i, w, 9, COUNTER_MAXIMUM); }, kHigh},
      {w, 0x80000000, [&] { return counter_setintminmax(i, w, 9, COUNTER_MAXIMUM); }, 0x80000000},
      {w, kHigh + 9, [&] { return counter_setint64minmax(i, w, 1, 2, COUNTER_MAXIMUM); }, 2 * kHigh + 1},
      {w, kHigh + 9, [&] { return counter_setint64minmax(i, w, 1, 1, COUNTER_MINIMUM); }, kHigh + 1},
      {w, kHigh, [&] { return counter_setint64minmax(i, w, 0, 0x80000000, COUNTER_MINIMUM); }, kHigh},
  };
  for (int slot = 0; slot < 64; ++slot) {
    i = claim(object, std::to_string(slot));
    for (const auto& row : cases) {
      counter_setint(i, n, row.counter == n ? static_cast<int32_t>(row.before) : 0);
      counter_setint64(i, w, 0, 0);
      // The low half is passed first: 7 * kHigh + 5 goes in as 5 and 7.
      if (row.counter == w) counter_setint64(i, w, uint32_t(row.before), uint32_t(row.before >> 32));
      ASSERT_EQ(row.operation(), 0);
      ASSERT_EQ(read(i, row.counter), row.after) << "slot " << slot << ", row " << &row - cases;
      // The neighbour was set to 0 and must stay so, which shows that no carry or overlong write
      // spilled into it.
      ASSERT_EQ(read(i, row.counter == n ? w : n), 0);
    }
  }
}

TEST_F(CounterValues, RefuseOperationsThatDoNotSuitThem) {
  for (CounterDef* counter : {text_, tiny_}) {
    EXPECT_EQ(counter_setint(instance_, counter, 1), COUNTER_ERR_WRONG_TYPE);
    EXPECT_EQ(counter_addint(instance_, counter, 1), COUNTER_ERR_WRONG_TYPE);
    EXPECT_EQ(counter_setintminmax(instance_, counter, 1, COUNTER_MAXIMUM), COUNTER_ERR_WRONG_TYPE);
  }
  for (CounterDef* counter : {text_, narrow_}) {
    EXPECT_EQ(counter_setint64(instance_, counter, 1, 1), COUNTER_ERR_WRONG_TYPE);
    EXPECT_EQ(counter_addint64(instance_, counter, 1, 1), COUNTER_ERR_WRONG_TYPE);
    EXPECT_EQ(counter_setint64minmax(instance_, counter, 1, 1, COUNTER_MAXIMUM), COUNTER_ERR_WRONG_TYPE);
  }
  // The buffer is exactly as large as the value, so the refusal cannot come from a lack of room.
  char buffer[2];
  int length = sizeof buffer;
  EXPECT_EQ(counter_getone(instance_, tiny_, buffer, &length, nullptr), COUNTER_ERR_WRONG_TYPE);
  EXPECT_EQ(counter_setstring(instance_, wide_, "x"), COUNTER_ERR_WRONG_TYPE);
  EXPECT_EQ(counter_addint(nullptr, narrow_, 1), COUNTER_ERR_DELETED);
  EXPECT_EQ(counter_addint(instance_, nullptr, 1), COUNTER_ERR_DELETED);

  // The sizes in imap add up to 24 bytes, and far is declared behind 24 bytes of padding, so its
  // place in its own object lies past the values of an imap instance.
  CounterDef* foreign =
      definition(create("pop", 1, {{"pad", COUNTER_TYPE_STRING, 24}, {"far", 0, 4}}), "far");
  EXPECT_EQ(counter_addint(instance_, foreign, 1), COUNTER_ERR_MAPPING);
}

TEST_F(CounterValues, StringsAreCutToFitAndCopiedOnlyWhole) {
  std::string buffer(9, '?');
  // One byte less than the value needs. The call still returns 0, but it leaves the buffer alone
  // and reports the needed 8 in length, which the next call then passes on.
  int length = 7;
  int type = 0;
  EXPECT_EQ(counter_setstring(instance_, text_, "cn=someone,o=example"), 0);
  EXPECT_EQ(counter_getone(instance_, text_, buffer.data(), &length, &type), 0);
  EXPECT_EQ(buffer, "?????????");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(type, COUNTER_TYPE_DN);

  counter_getone(instance_, text_, buffer.data(), &length, nullptr);
  EXPECT_EQ(buffer, "cn=some\0?"s);
  // The shorter text must also clear the rest of the 8 bytes, or "some" from the previous value
  // would show behind it.
  counter_setstring(instance_, text_, "o=x");
  counter_getone(instance_, text_, buffer.data(), &length, nullptr);
  EXPECT_EQ(buffer, "o=x\0\0\0\0\0?"s);
}

TEST_F(CounterValues, AWalkVisitsTheInstancesInUse) {
  claim(object_, "gone");
  counter_setint(claim(object_, "b"), narrow_, 258);
  counterinstance_delete(object_, "gone");
  const auto record = [](CounterObject*, void* seen, const char* instance, const char* counter, int,
                         void* value, int size) -> int {
    static_cast<Strings*>(seen)->push_back(instance + "."s + counter +
                                           std::string(static_cast<char*>(value), size));
    // Skipping after wide leaves out text, tiny and pad of that instance, yet the walk goes on to
    // the next one.
    return counter == "wide"s ? COUNTER_SKIP_INSTANCE : 0;
  };

  Strings seen;
  // The result counts instances, not values: a and b give 2, although four values were recorded.
  EXPECT_EQ(counter_getinobject(object_, 0, &seen, record), 2);
  EXPECT_EQ(seen, (Strings{"a.narrow" + words({0}), "a.wide" + words({0, 0}), "b.narrow" + words({258}),
                           "b.wide" + words({0, 0})}));
  EXPECT_EQ(counter_getinobject(object_, time(nullptr) - 600, &seen, record), 2);
  EXPECT_EQ(counter_getinobject(object_, time(nullptr) + 1, &seen, record), 0);
  counterobject_delete(registry_, "imap");
  EXPECT_EQ(counter_getinobject(object_, 0, &seen, record), 0);
}

TEST_F(CounterValues, AListReadsUpToItsFirstUnresolvedCounter) {
  CounterObject* pop = create("pop", 1, {{"narrow", COUNTER_TYPE_GAUGE, 4}});
  counter_setint(claim(pop, "a"), definition(pop, "narrow"), 2);
  const auto record = [](void* seen, int, void* value, int size) {
    static_cast<Strings*>(seen)->emplace_back(static_cast<char*>(value), size);
    return 0;
  };

  // These are the positions of the object, the instance and the counter in the fourth triple, so
  // each kind of unknown name is tried once.
  for (const size_t unknown : {9, 10, 11}) {
    // Names come in triples of object, instance and counter, up to a null. The fifth triple could
    // be resolved but stands behind the unknown one and is not read, and the last is incomplete.
    const char* names[] = {"imap", "a", "narrow", "pop",  "a", "narrow", "imap", "a",    "wide",
                           "imap", "a", "text",   "imap", "a", "narrow", "imap", nullptr};
    names[unknown] = "unknown";
    CounterList* list = nullptr;
    ASSERT_EQ(counter_counterlist_create(registry_, names, &list), 0);
    // Two resolved triples name imap, but the list adds only one to its count, and freeing the
    // list takes that one away again.
    EXPECT_EQ(open_count(object_), 2);

    // Set after the list was made, so the list must fetch the value at each reading and not keep
    // an early copy.
    counter_setint(instance_, narrow_, static_cast<int32_t>(unknown));
    Strings seen;
    EXPECT_EQ(counter_getinlist(list, &seen, record), 3);
    EXPECT_EQ(seen, (Strings{words({uint32_t(unknown)}), words({2}), words({0, 0})}));
    counter_counterlist_free(list);
    EXPECT_EQ(open_count(object_), 1);
  }
  EXPECT_EQ(instance_names(object_), Strings{"a"});
}

TEST_F(CounterValues, NeverAllocate) {
  const auto ignore = [](CounterObject*, void*, const char*, const char*, int, void*, int) { return 0; };
  const auto use = [&] {
    counter_addint(instance_, wide_, 1);
    // Long enough that a copy in a std::string would need the heap.
    counter_setstring(instance_, text_, "a text too long for a small string");
    counter_getinobject(object_, 0, nullptr, ignore);
  };
  EXPECT_EQ(count_allocations(use), 0);
}

}  // namespace
}  // namespace drovane::test
