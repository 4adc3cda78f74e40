/*
 * Opens, closes and deletes the mapped files of objects, and reads their definitions and slots for
 * callers. The reading calls that take an object wrap it in an ObjectFile and go no further unless
 * its status is 0. Names, descriptions and definitions are handed out as pointers into the
 * mapping, so they must not be used after the object is closed; the arrays around them are heap
 * blocks that pass to the caller. Opening adds one to the open count in the file's header, and
 * closing takes it off again.
 */
#include "counter/object.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "counter/counter_file.h"
#include "counter/object_file.h"
#include "counter/registry.h"

namespace drovane::counter {
namespace {

template <typename T>
CPtr<T*> copy_pointer_array(const std::vector<T*>& pointers) {
  // The extra zeroed element is the null that ends the array, so an empty list still gives a valid
  // array.
  auto array = allocate_zeroed<T*>(pointers.size() + 1);
  std::ranges::copy(pointers, array.get());
  return array;
}

std::vector<CounterDef*> list_definitions(const ObjectFile& file) {
  std::vector<CounterDef*> addresses;
  for (auto entry = file.first_definition(); entry; entry = file.next_definition(*entry)) {
    addresses.push_back(entry->address);
  }
  return addresses;
}

// None when a name is damaged.
std::optional<std::vector<char*>> list_instances(const ObjectFile& file, int64_t skip, int64_t maximum) {
  std::vector<char*> names;
  for (size_t index = 0; index < file.slot_count() && std::ssize(names) < maximum; ++index) {
    const Slot slot = file.slot(index);
    // The skip count goes down only at slots in use, since free ones end the test before it. With
    // slots 0, 2, 3 and 5 in use, skipping 1 with a maximum of 2 lists slots 2 and 3. A damaged
    // name in a skipped slot goes unnoticed.
    if (!Slot::is_in_use(slot.stamp()) || skip-- > 0) continue;
    const auto name = slot.name();
    if (!name) return std::nullopt;
    names.push_back(const_cast<char*>(name->data()));
  }
  return names;
}

}  // namespace

void release_object(CounterObject* object) {
  // Closing refuses a deleted object and leaves it mapped, so it is unmapped here. A successful
  // close has already done that, and must not be followed by a second free.
  if (counterobject_close(object) != 0) map_free(object);
}

std::string object_path(std::string_view registry_path, std::string_view object_name) {
  return concat(registry_path, ".", object_name);
}

}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;
using namespace drovane::counter::object_field;

char* _counterobject_getname(const char* registry_path, const char* object_name) noexcept {
  if (!registry_path || !object_name) return nullptr;
  return copy_string(object_path(registry_path, object_name)).release();
}

int counterobject_open(const CounterRegistry* registry, const char* object_name, int /*flags*/,
                       CounterObject** object) noexcept {
  DROVANE_ASSERT(object_name && object);
  *object = nullptr;
  if (!registry) return COUNTER_ERR_NO_REGISTRY;
  const auto registry_path = stored_path(*registry);
  if (!registry_path) return COUNTER_ERR_MAPPING;

  // Kept open for the locks on its bytes (counter/counter_file.h).
  MappedFile map(
      map_open_with_lock_space(object_path(*registry_path, object_name).c_str(), MAP_WHOLE_FILE, O_RDWR));
  // Checked before the open count is touched, since a file that failed to map or is damaged has no
  // header to count in.
  if (ObjectFile(map.get()).status() != 0) return COUNTER_ERR_NOT_FOUND;
  header_word(*map, kOpenCount).add(1);
  *object = map.release();
  return 0;
}

int counterobject_close(CounterObject* object) noexcept {
  // A deleted object is neither counted down nor unmapped here; release_object() covers that case.
  if (!object || is_deleted(*object)) return COUNTER_ERR_DELETED;
  header_word(*object, kOpenCount).count_down();
  map_free(object);
  return 0;
}

int counterobject_delete(CounterRegistry* registry, const char* object_name) noexcept {
  if (!registry) return COUNTER_ERR_NO_REGISTRY;
  const auto registry_path = stored_path(*registry);
  if (!registry_path) return COUNTER_ERR_MAPPING;
  // Leaves the registry's list first, then gets its creation word marked, which is how other
  // processes recognise a deleted object. Neither result is looked at.
  _counterreg_removeentry(registry_path->c_str(), object_name);
  mark_deleted(object_path(*registry_path, object_name).c_str(), kCreated);
  return 0;
}

int counterobject_getinfo(const CounterObject* object, const char** name, int* slots_in_use,
                          int* definition_count, CounterDef*** definitions, const char** label,
                          int* open_count, time_t* created, time_t* modified) noexcept {
  const ObjectFile file(object);
  if (file.status() != 0) return file.status();
  const auto addresses = list_definitions(file);
  report(name, file.name().data());
  report(slots_in_use, file.word(kSlotsInUse).load());
  // Counted from the walk rather than read from the header, so that it agrees with the array
  // handed out below.
  report(definition_count, addresses.size());
  if (definitions) *definitions = copy_pointer_array(addresses).release();
  report(label, file.label().data());
  report(open_count, file.word(kOpenCount).load());
  report(created, file.word(kCreated).load());
  report(modified, file.word(kModified).load());
  return 0;
}

int counterobject_getcounterinfo(const CounterObject* object, const char* counter_name,
                                 CounterDef** definition, int* type, int* size,
                                 const char** description) noexcept {
  DROVANE_ASSERT(counter_name);
  const ObjectFile file(object);
  if (file.status() != 0) return file.status();
  for (auto entry = file.first_definition(); entry; entry = file.next_definition(*entry)) {
    // Compares contents, not addresses. Adding a counter does not reject a repeated name, and the
    // first definition of that name is the one found here.
    if (entry->name != counter_name) continue;
    report(definition, entry->address);
    report(type, entry->format.type);
    report(size, entry->format.size);
    report(description, entry->description.data());
    return 0;
  }
  return COUNTER_ERR_NOT_FOUND;
}

int counterobject_getinstancelist(const CounterObject* object, int skip, int maximum, int* slots_in_use,
                                  char*** names) noexcept {
  const ObjectFile file(object);
  if (file.status() != 0) return file.status();
  // Held in 64 bits so that subtracting any skip from it cannot overflow.
  const int64_t in_use = file.word(kSlotsInUse).load();
  report(slots_in_use, in_use);
  if (!names) return 0;

  // A maximum of 0 means all that remain: with 4 in use and a skip of 1, up to 3 names. A skip
  // beyond the count makes the limit negative, which gives an empty list. Other processes may
  // claim or free slots meanwhile, so callers should go by the closing null and not by the count.
  const auto listed = list_instances(file, skip, maximum != 0 ? maximum : in_use - skip);
  if (!listed) return COUNTER_ERR_MAPPING;
  *names = copy_pointer_array(*listed).release();
  return 0;
}

int counterdef_getinfo(const CounterDef* definition, const char** name, int* type, int* size,
                       const char** description) noexcept {
  if (!definition) return COUNTER_ERR_DELETED;
  const auto* record = reinterpret_cast<const char*>(definition);
  const ValueFormat format(definition);
  report(name, record + definition_field::kName);
  report(type, format.type);
  report(size, format.size);
  // The stored offset is relative to the record, not the file. For a counter named "hits" it is 24
  // + 4 + 1 = 29, just behind the name's terminator.
  report(description, record + definition_word(definition, definition_field::kDescriptionOffset));
  return 0;
}

int counter_getinobject(CounterObject* object, time_t since, void* argument,
                        CounterObjectProc proc) noexcept {
  const ObjectFile file(object);
  if (file.status() != 0 || file.word(kModified).load() < since) return 0;

  int visited = 0;
  for (size_t index = 0; index < file.slot_count(); ++index) {
    const Slot slot = file.slot(index);
    // A slot with an unreadable name is passed over here, whereas list_instances() gives up the
    // whole list.
    const auto name = Slot::is_in_use(slot.stamp()) ? slot.name() : std::nullopt;
    if (!name || slot.updated() < since) continue;
    ++visited;
    // Without a callback the definitions are not walked, but the slots are still counted.
    for (auto entry = file.first_definition(); entry && proc; entry = file.next_definition(*entry)) {
      const ValueFormat& format = entry->format;
      const int verdict = proc(object, argument, name->data(), entry->name.data(), format.type,
                               slot.value_at(format.offset, format.size), static_cast<int>(format.size));
      // Ends only this slot's counters; the slot stays counted, and the walk goes on with the next
      // one.
      if (verdict == COUNTER_SKIP_INSTANCE) break;
    }
  }
  return visited;
}
