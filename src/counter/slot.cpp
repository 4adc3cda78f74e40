#include "counter/slot.h"

#include <algorithm>

#include "counter/counter_file.h"

namespace drovane::counter {

using namespace slot_field;

std::optional<std::string_view> Slot::name() const {
  return string_at(bytes_.first(kName + max_name_length_ + 1), kName);
}

void Slot::initialise(uint32_t last_stamp) const {
  word(kSlotSize).store(static_cast<uint32_t>(bytes_.size()));
  word(kValuesOffset).store(static_cast<uint32_t>(first_value_offset(max_name_length_)));
  word(kUpdated).store(last_stamp);
}

std::unique_ptr<BytesLock> Slot::lock_stamp(const CounterObject& object, Wait wait) const {
  auto lock = std::make_unique<BytesLock>(object, bytes_.data() + kStamp, wait);
  return lock->held() ? std::move(lock) : nullptr;
}

bool Slot::reserve(std::string_view name) const {
  if (!word(kStamp).replace(kFree, kChanging)) return false;
  std::ranges::fill(bytes_.subspan(kName), '\0');
  name.copy(bytes_.data() + kName, max_name_length_);
  // The compare-and-swap is a full barrier: of two processes that claim one name in two slots, at least one
  // sees the other's slot when it looks over the slots next.
  word(kStamp).replace(kChanging, kClaiming);
  return true;
}

uint32_t Slot::publish(Word slots_in_use) const {
  const uint32_t now = current_time();
  const uint32_t successor = updated() + 1;
  const uint32_t stamp = is_in_use(successor) ? std::max(now, successor) : now;
  word(kUpdated).store(now);
  slots_in_use.add(1);
  word(kStamp).store(stamp);
  return stamp;
}

void Slot::give_back() const {
  std::ranges::fill(bytes_.subspan(kName), '\0');
  word(kStamp).store(kFree);
}

bool Slot::take_back() const {
  const uint32_t seen = stamp();
  if (seen != kChanging && seen != kClaiming) return false;
  // Its maker may have been killed before or after it counted the slot in; the count is informative.
  give_back();
  return true;
}

bool Slot::release(uint32_t stamp, Word slots_in_use) const {
  if (!word(kStamp).replace(stamp, kChanging)) return false;
  word(kUpdated).store(stamp);
  slots_in_use.count_down();
  word(kStamp).store(kFree);
  return true;
}

}  // namespace drovane::counter
