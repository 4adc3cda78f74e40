/*
 * These tests grow key-value entries and lists from nothing and check what the C structures hold
 * at each stage.
 */
#include <drovane/kv.h>
#include <gtest/gtest.h>

#include "support/c_results.h"

namespace drovane::test {
namespace {

TEST(KeyValue, AnEntryTellsNoValuesFromAnEmptyList) {
  const char* none[] = {nullptr};
  KvEntry* without = kvCreateEntry(nullptr, nullptr);
  KvEntry* empty = kvCreateEntry2("key", none);
  EXPECT_EQ(without->values, nullptr);
  EXPECT_NE(empty->values, nullptr);

  for (KvEntry* entry : {without, empty}) {
    char** values = nullptr;
    // Adding returns the entry, so calls can be nested; both kinds of start end in the same list.
    kvGetEntryKeyValues(kvAddEntryValue(kvAddEntryValue(entry, "a"), "b"), nullptr, &values);
    EXPECT_EQ(to_strings(values), (Strings{"a", "b"}));
    kvDeleteEntry(entry);
  }
}

TEST(KeyValue, AListStaysTerminatedAsItGrows) {
  KvList* list = kvCreateList(nullptr);
  EXPECT_EQ(kvGetListEntries(list), nullptr);
  for (int i = 0; i < 6; ++i) {
    kvAddListEntry(list, kvCreateEntry(std::to_string(i).c_str(), "value"));
    // The null must follow the newest entry, also after the array has grown: with six entries it
    // is entries[6].
    EXPECT_EQ(kvGetListEntries(list)[i + 1], nullptr);
  }
  EXPECT_EQ(list->capacity, 10);
  EXPECT_STREQ(list->entries[5]->key, "5");
  kvDeleteList(list);
}

}  // namespace
}  // namespace drovane::test
