#include <drovane/kv.h>
#include <drovane/platform/support.h>

#include <array>

#include "base/assertion.h"
#include "base/c_memory.h"

namespace drovane::config {
namespace {

constexpr int kListGrowth = 5;

// Makes room for `capacity` pointers and the terminator.
template <typename T>
T** resize_array(T** array, size_t capacity) {
  return static_cast<T**>(xrealloc(array, (capacity + 1) * sizeof(void*)));
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

KvEntry* kvCreateEntry(const char* key, const char* value) noexcept {
  const std::array<const char*, 2> values = {value, nullptr};
  return kvCreateEntry2(key, value ? values.data() : nullptr);
}

KvEntry* kvCreateEntry2(const char* key, const char* const* values) noexcept {
  auto entry = allocate_zeroed<KvEntry>();
  entry->key = copy_string_or_null(key).release();
  if (values) entry->values = copy_string_array(until_null(values)).release();
  return entry.release();
}

KvEntry* kvAddEntryValue(KvEntry* entry, const char* value) noexcept {
  if (!entry) return nullptr;
  DROVANE_ASSERT(value);
  const size_t count = until_null(entry->values).size();
  entry->values = resize_array(entry->values, count + 1);
  entry->values[count] = xstrdup(value);
  entry->values[count + 1] = nullptr;
  return entry;
}

void kvGetEntryKeyValues(const KvEntry* entry, char** key, char*** values) noexcept {
  if (key) *key = entry ? entry->key : nullptr;
  if (values) *values = entry ? entry->values : nullptr;
}

void kvDeleteEntry(KvEntry* entry) noexcept {
  if (!entry) return;
  free_string_array(entry->values);
  std::free(entry->key);
  std::free(entry);
}

KvList* kvCreateList(KvEntry* first) noexcept {
  return kvAddListEntry(allocate_zeroed<KvList>().release(), first);
}

KvList* kvAddListEntry(KvList* list, KvEntry* entry) noexcept {
  if (!list || !entry) return list;
  if (list->count == list->capacity) {
    list->capacity += kListGrowth;
    list->entries = resize_array(list->entries, static_cast<size_t>(list->capacity));
  }
  list->entries[list->count++] = entry;
  list->entries[list->count] = nullptr;
  return list;
}

KvEntry** kvGetListEntries(const KvList* list) noexcept { return list ? list->entries : nullptr; }

void kvDeleteList(KvList* list) noexcept {
  if (!list) return;
  for (KvEntry* entry : until_null(list->entries)) kvDeleteEntry(entry);
  std::free(list->entries);
  std::free(list);
}
