/*
 * Supplies the counter tests with a registry that lives in a temporary directory, and with
 * shorthands that check the C calls as they make them. create() builds an object, lists it in the
 * registry and opens it, claim() takes a named slot in it, and definition() with read() gets a
 * number back out. The handles gather in two vectors that the destructor empties, so a test may
 * use an object after deleting its file.
 */
#pragma once

#include <arpa/inet.h>
#include <drovane/counter.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/c_results.h"
#include "support/files.h"

namespace drovane::test {

struct CounterSpec {
  const char* name;
  int type;
  int size;
};

// The bytes of big-endian words.
inline std::string words(const std::vector<uint32_t>& numbers) {
  std::string bytes;
  for (const uint32_t number : numbers) {
    // Converting to network order makes the bytes the same on every host: words({1}) is 00 00 00
    // 01.
    const uint32_t stored = htonl(number);
    bytes.append(reinterpret_cast<const char*>(&stored), sizeof stored);
  }
  return bytes;
}

// A registry in a temporary directory. The handles that it gives out last as long as the test.
class CounterFixture : public testing::Test {
 protected:
  static constexpr int kMaxNameLength = 8;

  CounterFixture() { EXPECT_EQ(counterreg_open(path_.c_str(), COUNTERREG_CREATE, &registry_), 0); }

  ~CounterFixture() override {
    // Instances were opened from the objects, so they are closed while those mappings still exist.
    for (CounterInstance* instance : instances_) counterinstance_close(instance);
    for (CounterObject* object : objects_) map_free(object);
    map_free(registry_);
  }

  CounterObject* create(const char* name, int slots, const std::vector<CounterSpec>& counters) {
    CounterObjectHeader* header = nullptr;
    EXPECT_EQ(counterobjectcreate_begin(name, slots, kMaxNameLength, "id", &header), 0);
    for (const CounterSpec& spec : counters) {
      EXPECT_EQ(counterobjectcreate_addcounter(&header, spec.name, spec.type, spec.size, "help"), 0);
    }
    EXPECT_EQ(counterobjectcreate_done(header, registry_), 0);
    // The handle is stored straight into the new vector element, whose address holds only until
    // the next emplace_back().
    EXPECT_EQ(counterobject_open(registry_, name, 0, &objects_.emplace_back()), 0);
    return objects_.back();
  }

  CounterInstance* claim(CounterObject* object, const std::string& name) {
    EXPECT_EQ(counterinstance_open(object, name.c_str(), 0, &instances_.emplace_back()), 0);
    return instances_.back();
  }

  static CounterDef* definition(CounterObject* object, const char* name) {
    CounterDef* found = nullptr;
    EXPECT_EQ(counterobject_getcounterinfo(object, name, &found, nullptr, nullptr, nullptr), 0);
    return found;
  }

  static uint64_t read(CounterInstance* instance, CounterDef* counter) {
    uint32_t value[2] = {};
    int length = sizeof value;
    EXPECT_EQ(counter_getone(instance, counter, value, &length, nullptr), 0);
    // Element 1 is the upper half: {7, 5} gives 5 * 2^32 + 7 = 21474836487.
    return uint64_t{value[1]} << 32 | value[0];
  }

  static Strings instance_names(CounterObject* object, int skip = 0, int maximum = 0) {
    char** names = nullptr;
    EXPECT_EQ(counterobject_getinstancelist(object, skip, maximum, nullptr, &names), 0);
    // The copies must exist before the free, as names points into the freed block.
    Strings copies = to_strings(names);
    std::free(names);
    return copies;
  }

  Strings object_names() const {
    char** names = nullptr;
    EXPECT_EQ(counterreg_getinfo(registry_, nullptr, nullptr, &names, nullptr, nullptr, nullptr), 0);
    return take_strings(names);
  }

  static int open_count(CounterObject* object) {
    int count = -1;
    counterobject_getinfo(object, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr);
    return count;
  }

  // The order matters: path_ is initialised from directory_.
  TempDir directory_;
  std::string path_ = directory_.path("counter");
  CounterRegistry* registry_ = nullptr;

 private:
  std::vector<CounterObject*> objects_;
  std::vector<CounterInstance*> instances_;
};

}  // namespace drovane::test
