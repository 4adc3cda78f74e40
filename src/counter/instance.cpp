#include "counter/instance.h"

#include <set>
#include <variant>
#include <vector>

#include "base/assertion.h"
#include "counter/counter_file.h"

namespace drovane::counter {
namespace {

// How processes claim and free slots, with nothing but each slot's stamp word and a lock on it.
//
// The stamp is kFree (0), kChanging (0xFFFFFFFF), kClaiming (0xFFFFFFFE) or the stamp of the name's owner
// (anything else). The moves:
//
//   kFree ---reserve---> kChanging ---name shown---> kClaiming ---publish---> stamp
//                                                        |
//                                                        +---give back---> kFree
//   stamp ---release---> kChanging ---> kFree
//   kChanging or kClaiming ---take back---> kFree
//
// Whoever makes a slot leave kFree or its stamp holds the stamp's lock (Slot::lock_stamp()) until the slot
// has a stamp or is free again, and every move is a compare-and-swap or a store under that lock. The lock is
// one that the kernel drops when its process dies: so a slot seen at kChanging or kClaiming whose lock can
// be had at once was left there by a dead process, and is taken back at once. A process that is stopped
// keeps its lock, and is waited for kBriefWait; after that its slot is passed over (the Stalled set) for the
// rest of that claim, which may then give the name a second slot.
//
// A claim (find_or_claim) looks for the name's owner and the first free slot, waiting for the slots that are
// changing hands, since one may be about to get this very name (settled_search). It reserves the free slot,
// shows the name under kClaiming, and looks over the other slots again (settle_claim): whichever of two
// claims of one name shows it last sees the other, so after this each name has one slot. Between two that are
// both showing it, the lower slot wins; the other gives its slot back and uses the winner's.

struct Owner {
  Slot slot;
  uint32_t stamp;
};

// Slots whose change has outlasted a wait: their process is stopped, and nobody waits for them again.
using Stalled = std::set<size_t>;

// The outcome of one walk over the slots, which ends at the owner.
struct Search {
  std::optional<Owner> owner;
  std::optional<size_t> first_free;
  std::vector<size_t> changing;   // slots that may be about to get the name
  std::vector<size_t> transient;  // slots at kChanging or kClaiming, for any name
};

std::optional<Owner> owner_of(const Slot& slot, std::string_view name) {
  const uint32_t stamp = slot.stamp();
  if (!Slot::is_in_use(stamp) || slot.name() != name || slot.stamp() != stamp) return std::nullopt;
  return Owner{slot, stamp};
}

bool is_claiming(const Slot& slot, std::string_view name) {
  return slot.stamp() == Slot::kClaiming && slot.name() == name && slot.stamp() == Slot::kClaiming;
}

// Frees a slot that a dead process left at kChanging or kClaiming. False while its maker lives, and where
// that cannot be told because the object was opened otherwise than by counterobject_open().
bool take_back_if_abandoned(const ObjectFile& file, const Slot& slot) {
  const auto lock = slot.lock_stamp(file.object(), Wait::kNot);
  return lock && lock->is_shared() && slot.take_back();
}

Search search_slots(const ObjectFile& file, std::string_view name, const Stalled& stalled = {}) {
  Search search;
  for (size_t index = 0; index < file.slot_count() && !search.owner; ++index) {
    if (stalled.contains(index)) continue;
    const Slot slot = file.slot(index);
    const uint32_t stamp = slot.stamp();
    if (stamp == Slot::kChanging || stamp == Slot::kClaiming) search.transient.push_back(index);
    if (stamp == Slot::kChanging || (stamp == Slot::kClaiming && is_claiming(slot, name))) {
      search.changing.push_back(index);
    } else if (stamp == Slot::kFree) {
      if (!search.first_free) search.first_free = index;
    } else {
      search.owner = owner_of(slot, name);
    }
  }
  return search;
}

// Waits for the slots that are changing hands, since one may be about to get this very name.
Search settled_search(const ObjectFile& file, std::string_view name, Stalled& stalled) {
  Search search;
  wait_briefly_until([&] {
    search = search_slots(file, name, stalled);
    if (search.owner || search.transient.empty()) return true;
    bool took_back = false;
    for (const size_t index : search.transient) took_back |= take_back_if_abandoned(file, file.slot(index));
    if (took_back) search = search_slots(file, name, stalled);
    return search.owner || search.changing.empty();
  });
  if (!search.owner) stalled.insert(search.changing.begin(), search.changing.end());
  return search;
}

enum class Verdict { kKeep, kYield };

// Another process may have claimed the name in another slot since the search: one that looked before a slot
// below was freed, say.
std::variant<Verdict, Owner> settle_claim(const ObjectFile& file, size_t mine, std::string_view name,
                                          Stalled& stalled) {
  for (size_t index = 0; index < file.slot_count(); ++index) {
    if (index == mine || stalled.contains(index)) continue;
    const Slot other = file.slot(index);
    if (is_claiming(other, name)) {
      if (index < mine) return Verdict::kYield;
      // That process yields to this one, or has published before it looked.
      wait_briefly_until([&] { return !is_claiming(other, name) || take_back_if_abandoned(file, other); });
      if (is_claiming(other, name)) {
        stalled.insert(index);
        continue;
      }
    }
    if (const auto owner = owner_of(other, name)) return *owner;
  }
  return Verdict::kKeep;
}

// None when the object is full.
std::optional<Owner> find_or_claim(const ObjectFile& file, std::string_view name) {
  Stalled stalled;
  for (;;) {
    const Search search = settled_search(file, name, stalled);
    if (search.owner || !search.first_free) return search.owner;
    const size_t index = *search.first_free;
    const Slot slot = file.slot(index);
    const auto lock = slot.lock_stamp(file.object(), Wait::kBriefly);
    if (!lock) {
      // Somebody stopped while taking a slot back: its stamp never changed, so no claim looks at it again.
      stalled.insert(index);
      continue;
    }
    if (!slot.reserve(name)) continue;

    const auto settled = settle_claim(file, index, name, stalled);
    if (std::holds_alternative<Verdict>(settled) && std::get<Verdict>(settled) == Verdict::kKeep) {
      return Owner{slot, slot.publish(file.word(object_field::kSlotsInUse))};
    }
    slot.give_back();
    if (const auto* owner = std::get_if<Owner>(&settled)) return *owner;
  }
}

bool release(const ObjectFile& file, const Owner& owner) {
  const auto lock = owner.slot.lock_stamp(file.object(), Wait::kBriefly);
  return lock && owner.slot.release(owner.stamp, file.word(object_field::kSlotsInUse));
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
  const bool freed = owner && release(file, *owner);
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
