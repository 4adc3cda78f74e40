// A CounterObjectHeader is the beginning of the future file, header and definitions, in a block of the heap.
#include <drovane/counter.h>

#include <algorithm>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "config/file_owner.h"
#include "counter/counter_file.h"
#include "counter/object.h"
#include "counter/object_file.h"
#include "counter/registry.h"

namespace drovane::counter {
namespace {

using namespace object_field;

class Draft {
 public:
  explicit Draft(CounterObjectHeader* header) : bytes_(reinterpret_cast<char*>(header)) {}

  Draft(std::string_view name, size_t slot_count, size_t max_name_length, std::string_view label) {
    const size_t header_size = after_strings(kName, name.size() + label.size() + 2);
    bytes_ = allocate_zeroed<char>(header_size);
    set(kTotalSize, header_size);
    set(kDefinitionsOffset, header_size);
    set(kSlotCount, slot_count);
    set(kMaxNameLength, max_name_length);
    set(kSlotSize, first_value_offset(max_name_length));
    set(kCreated, current_time());
    set(kModified, get(kCreated));
    set(kLabelOffset, kName + name.size() + 1);
    set_strings(kName, name, label);
  }

  CounterObjectHeader* release() { return reinterpret_cast<CounterObjectHeader*>(bytes_.release()); }

  const char* name() const { return bytes_.get() + kName; }

  size_t slot_size() const { return get(kSlotSize); }
  size_t file_size() const { return get(kTotalSize) + get(kSlotCount) * get(kSlotSize); }

  // False when the size of a slot would not fit its word.
  bool add_definition(std::string_view name, int type, size_t value_size, std::string_view description) {
    if (get(kSlotSize) + value_size > kMaxObjectSize) return false;
    const size_t record_size = after_strings(definition_field::kName, name.size() + description.size() + 2);
    const size_t record = grow(record_size);
    set(record + definition_field::kRecordSize, record_size);
    set(record + definition_field::kType, static_cast<uint32_t>(type));
    set(record + definition_field::kValueSize, value_size);
    set(record + definition_field::kValueOffset, get(kSlotSize));
    set(record + definition_field::kDescriptionOffset, definition_field::kName + name.size() + 1);
    set_strings(record + definition_field::kName, name, description);
    set(kSlotSize, get(kSlotSize) + value_size);
    set(kDefinitionCount, get(kDefinitionCount) + 1);
    return true;
  }

  // Fills a mapping of file_size() bytes. Other processes take it for deleted until it is complete.
  void write_to(const CounterObject& object, uint32_t last_stamp) {
    const size_t slots_offset = get(kTotalSize);
    const size_t slot_size = get(kSlotSize);
    const uint32_t now = current_time();
    set(kTotalSize, object.length);
    set(kSlotsOffset, slots_offset);
    set(kCreated, 0);
    set(kModified, now);

    header_word(object, kCreated).store(0);
    std::fill(std::copy_n(bytes_.get(), slots_offset, object.base), object.base + object.length, '\0');
    for (size_t offset = slots_offset; offset < object.length; offset += slot_size) {
      Slot({object.base + offset, slot_size}, get(kMaxNameLength)).initialise(last_stamp);
    }
    header_word(object, kCreated).store(now);
  }

 private:
  size_t get(size_t offset) const { return Word(bytes_.get() + offset).load(); }
  void set(size_t offset, size_t value) { Word(bytes_.get() + offset).store(static_cast<uint32_t>(value)); }

  void set_strings(size_t offset, std::string_view first, std::string_view second) {
    std::ranges::copy(first, bytes_.get() + offset);
    std::ranges::copy(second, bytes_.get() + offset + first.size() + 1);
  }

  // Appends zeros, and returns where they begin.
  size_t grow(size_t extra) {
    const size_t size = get(kTotalSize);
    bytes_.reset(static_cast<char*>(xrealloc(bytes_.release(), size + extra)));
    std::fill_n(bytes_.get() + size, extra, '\0');
    set(kTotalSize, size + extra);
    return size;
  }

  CString bytes_;
};

// Handles on a deleted object's slots may live on, and no new claim may repeat their stamps. Returns the
// latest of those that the clock has not passed yet, or 0.
uint32_t last_repeatable_stamp(const ObjectFile& previous) {
  uint32_t latest = 0;
  for (size_t index = 0; previous.readable() && index < previous.slot_count(); ++index) {
    const Slot slot = previous.slot(index);
    latest = std::max(latest, Slot::is_in_use(slot.stamp()) ? slot.stamp() : slot.updated());
  }
  return latest >= current_time() ? latest : 0;
}

enum class Creation { kWritten, kExisted, kFailed };

Creation create_file(Draft& draft, const std::string& registry_path) {
  const std::string path = object_path(registry_path, draft.name());
  const SetupLock lock(registry_path.c_str());

  // Examined at its own length, since extending a truncated file would make it look whole.
  const MappedFile existing = map_existing(path.c_str());
  const ObjectFile previous(existing.get());
  if (previous.status() == 0 && previous.name() == draft.name()) {
    config::give_to_server(path.c_str());
    return Creation::kExisted;
  }
  // Whoever holds the lock may be writing this very file, and processes may be counting in it by the time
  // this one would.
  if (!lock.held()) return Creation::kFailed;

  const MappedFile map = map_created(path.c_str(), draft.file_size());
  if (!map) return Creation::kFailed;
  draft.write_to(*map, last_repeatable_stamp(previous));
  return Creation::kWritten;
}

}  // namespace
}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

int counterobjectcreate_begin(const char* object_name, int slot_count, int max_name_length, const char* label,
                              CounterObjectHeader** header) noexcept {
  DROVANE_ASSERT(object_name && header);
  *header = nullptr;
  // An object without a name would be listed as the end of the registry's list.
  if (!*object_name || slot_count < 0 || max_name_length < 0) return COUNTER_ERR_MAPPING;
  *header = Draft(object_name, static_cast<size_t>(slot_count), static_cast<size_t>(max_name_length),
                  or_empty(label))
                .release();
  return 0;
}

int counterobjectcreate_addcounter(CounterObjectHeader** header, const char* counter_name, int type, int size,
                                   const char* description) noexcept {
  DROVANE_ASSERT(header && counter_name);
  if (!*header) return COUNTER_ERR_DELETED;
  Draft draft(std::exchange(*header, nullptr));
  if (size < 0 ||
      !draft.add_definition(counter_name, type, static_cast<size_t>(size), or_empty(description))) {
    return COUNTER_ERR_MAPPING;
  }
  *header = draft.release();
  return 0;
}

int counterobjectcreate_done(CounterObjectHeader* header, CounterRegistry* registry) noexcept {
  Draft draft(header);
  if (!registry) return COUNTER_ERR_NO_REGISTRY;
  if (!header) return COUNTER_ERR_DELETED;
  const auto registry_path = stored_path(*registry);
  if (!registry_path || draft.file_size() > kMaxObjectSize) return COUNTER_ERR_MAPPING;

  const Creation creation = create_file(draft, *registry_path);
  if (creation == Creation::kWritten) _counterreg_addentry(registry, nullptr, draft.name());
  return creation == Creation::kFailed ? COUNTER_ERR_MAPPING : 0;
}
