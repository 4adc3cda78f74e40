/*
 * Damages the mapped counter files, word by word or by cutting them short, and checks that the
 * library answers with an error or at least stays inside the mapping. The damage goes in through
 * the handle's own memory, while the calls under test run against the same handle or the same
 * path. After each check the harness puts the whole mapping back, so every number meets an
 * otherwise intact file. The tests that shorten or overwrite files do so outside that harness.
 */
#include <cstring>
#include <functional>

#include "counter/counter_fixture.h"

namespace drovane::test {
namespace {

class DamagedCounterFile : public CounterFixture {
 protected:
  // Runs `check` with each word of the first `length` bytes replaced by each of some harmful numbers.
  static void with_each_word_damaged(FileMap* map, size_t length, const std::function<void()>& check) {
    // The whole mapping is saved, not just the damaged word, because check() may itself delete,
    // claim or add things elsewhere in it.
    const std::string intact(map->base, map->length);
    const auto size = static_cast<uint32_t>(map->length);
    // The length must be a multiple of 4 within the mapping, or the last store would pass its end.
    // A length of 20 gives 5 words with 8 numbers each, so 40 checks.
    for (size_t offset = 0; offset < length; offset += 4) {
      for (const uint32_t number : {0U, 1U, 61U, size - 1, size, 0x41414141U, 0x80000000U, 0xFFFFFFFCU}) {
        SCOPED_TRACE(testing::Message() << number << " at " << offset);
        words({number}).copy(map->base + offset, 4);
        check();
        intact.copy(map->base, intact.size());
      }
    }
  }

  static void expect_inside(const FileMap* map, const void* start, size_t size) {
    EXPECT_GE(start, map->base);
    EXPECT_LE(static_cast<const char*>(start) + size, map->base + map->length);
  }

  static void expect_inside(const FileMap* map, const char* text) {
    // The terminator counts too, so a text whose NUL lies beyond the end fails even if it starts
    // inside.
    expect_inside(map, text, std::strlen(text) + 1);
  }

  CounterObject* create_imap() {
    return create("imap", 2, {{"name", COUNTER_TYPE_STRING, 8}, {"bytes", COUNTER_TYPE_COUNTER, 8}});
  }
};

TEST_F(DamagedCounterFile, AnOpenObjectNeverLeadsOutsideItsMapping) {
  CounterObject* object = create_imap();
  claim(object, "first");
  CounterInstance* last = claim(object, "12345678");
  CounterDef* counters[] = {definition(object, "name"), definition(object, "bytes")};
  const auto inspect = [](CounterObject* map, void*, const char* instance, const char* counter, int,
                          void* value, int size) {
    expect_inside(map, instance);
    expect_inside(map, counter);
    expect_inside(map, value, static_cast<size_t>(size));
    return 0;
  };

  with_each_word_damaged(object, object->length, [&] {
    // Both stay unset when the call fails, so they are looked at only after a 0.
    const char *name, *label;
    if (counterobject_getinfo(object, &name, nullptr, nullptr, nullptr, &label, nullptr, nullptr, nullptr) ==
        0) {
      expect_inside(object, name);
      expect_inside(object, label);
    }
    counter_getinobject(object, 0, nullptr, inspect);
    // Both slots are taken, so "first" has to go before "other" can find room. Results are ignored
    // here, since damage may or may not make a call fail.
    counterinstance_delete(object, "first");
    CounterInstance* instance = nullptr;
    counterinstance_open(object, "other", 0, &instance);
    // The instance is still null if the open failed, and the calls are then made with null.
    for (CounterInstance* target : {instance, last}) {
      for (CounterDef* counter : counters) {
        counter_addint64(target, counter, UINT32_MAX, UINT32_MAX);
        counter_setstring(target, counter, "overflowing text");
      }
    }
    counterinstance_close(instance);
    // The rest of the page is mapped too, so a stray store there would not crash.
    EXPECT_EQ(std::string(object->base + object->length, 64), std::string(64, '\0'));
  });
}

TEST_F(DamagedCounterFile, ATruncatedObjectIsNotFoundUntilItIsCreatedAgain) {
  claim(create_imap(), "first");
  const std::string intact = read_file(path_ + ".imap");
  for (size_t length = 0; length < intact.size(); ++length) {
    write_file(path_ + ".imap", intact.substr(0, length));
    CounterObject* object = nullptr;
    ASSERT_EQ(counterobject_open(registry_, "imap", 0, &object), COUNTER_ERR_NOT_FOUND) << length;
    if (length < 40) counterobject_delete(registry_, "imap");
  }
  // The last round leaves a file that is one byte short, so creation has to replace a damaged
  // file, not merely fill a gap.
  EXPECT_EQ(instance_names(create_imap()), Strings{});
}

TEST_F(DamagedCounterFile, ARegistryWithABrokenListGivesAnError) {
  _counterreg_addentry(registry_, nullptr, "imap");
  // These 12 bytes are three words: where the list starts, where it ends and how many names it
  // has.
  const std::string list_fields(registry_->base + 8, 12);
  with_each_word_damaged(registry_, 20, [&] {
    // Damage in the first two words changes no result, nor does a number that was there already:
    // writing 1 over the count of the single name "imap" is harmless.
    const bool harmless = std::string(registry_->base + 8, 12) == list_fields;
    const int expected = harmless ? 0 : COUNTER_ERR_MAPPING;
    EXPECT_EQ(counterreg_getinfo(registry_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), expected);
    EXPECT_EQ(_counterreg_addentry(registry_, nullptr, "pop"), expected);
    EXPECT_EQ(_counterreg_removeentry(path_.c_str(), "imap"), expected);
  });

  CounterObject* object = nullptr;
  // Nothing can be read from this registry afterwards, so this comes after the other uses of its
  // contents.
  std::memset(registry_->base, 'x', registry_->length);
  EXPECT_EQ(counterobject_open(registry_, "imap", 0, &object), COUNTER_ERR_MAPPING);

  CounterRegistry* truncated = nullptr;
  const std::string path = directory_.write("truncated", "short");
  EXPECT_EQ(counterreg_open(path.c_str(), COUNTERREG_EXISTING, &truncated), COUNTER_ERR_MAPPING);
  EXPECT_EQ(counterreg_delete(path.c_str()), 0);
  // Deletion reports success for a file that is no registry, but leaves its bytes alone.
  EXPECT_EQ(read_file(path), "short");
}

}  // namespace
}  // namespace drovane::test
