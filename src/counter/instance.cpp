#include "counter/instance.h"

#include "base/assertion.h"
#include "counter/counter_file.h"

namespace drovane::counter {
namespace {

struct Owner {
  Slot slot;
  uint32_t stamp;
};

// The outcome of one walk over the slots, which ends at the owner.
struct Search {
  std::optional<Owner> owner;
  std::optional<Slot> first_free;
  bool met_a_change = false;
};

Search search_slots(const ObjectFile& file, std::string_view name) {
  Search search;
  for (size_t index = 0; index < file.slot_count() && !search.owner; ++index) {
    const Slot slot = file.slot(index);
    const uint32_t stamp = slot.stamp();
    if (stamp == Slot::kChanging) {
      search.met_a_change = true;
    } else if (stamp == Slot::kFree) {
      if (!search.first_free) search.first_free = slot;
    } else if (slot.name() == name && slot.stamp() == stamp) {
      search.owner = Owner{slot, stamp};
    }
  }
  return search;
}

// None when the object is full.
std::optional<Owner> find_or_claim(const ObjectFile& file, std::string_view name) {
  for (;;) {
    // A slot that is changing hands may be about to get this very name.
    Search search;
    wait_briefly_until([&] {
      search = search_slots(file, name);
      return search.owner || !search.met_a_change;
    });
    if (search.owner || !search.first_free) return search.owner;
    if (const auto stamp = search.first_free->claim(name, file.word(object_field::kSlotsInUse))) {
      return Owner{*search.first_free, *stamp};
    }
  }
}

}  // namespace
}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

int counterinstance_open(CounterObject* object, const char* instance_name, int open_only,
                         CounterInstance** instance) noexcept {
  DROVANE_ASSERT(instance_name && instance);
  *instance = nullptr;
  const ObjectFile file(object);
  if (file.status() != 0) return file.status();

  const auto owner = open_only ? search_slots(file, instance_name).owner : find_or_claim(file, instance_name);
  if (!owner) return open_only ? COUNTER_ERR_NOT_FOUND : COUNTER_ERR_FULL;
  *instance = std::make_unique<CounterInstance>(CounterInstance{object, owner->stamp, owner->slot}).release();
  return 0;
}

int counterinstance_close(CounterInstance* instance) noexcept {
  const std::unique_ptr<CounterInstance> owned(instance);
  return 0;
}

int counterinstance_delete(CounterObject* object, const char* instance_name) noexcept {
  DROVANE_ASSERT(instance_name);
  const ObjectFile file(object);
  if (file.status() != 0) return file.status();

  const auto owner = search_slots(file, instance_name).owner;
  const bool freed = owner && owner->slot.release(owner->stamp, file.word(object_field::kSlotsInUse));
  return freed ? 0 : COUNTER_ERR_NOT_FOUND;
}

int counterinstance_getinfo(const CounterInstance* instance, const char** name, time_t* stamp,
                            time_t* updated) noexcept {
  if (!instance || !instance->is_valid()) return COUNTER_ERR_DELETED;
  const auto stored_name = instance->slot.name();
  if (!stored_name) return COUNTER_ERR_MAPPING;
  report(name, stored_name->data());
  report(stamp, instance->stamp);
  report(updated, instance->slot.updated());
  return 0;
}
