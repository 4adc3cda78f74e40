#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "counter/counter_file.h"
#include "counter/layout.h"
#include "counter/shared_word.h"

namespace drovane::counter {

// An instance slot, which lies wholly inside its mapping. Its stamp is all that guards it;
// counter/instance.cpp describes how processes claim and free slots with it.
class Slot {
 public:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kChanging = UINT32_MAX;
  static constexpr uint32_t kClaiming = UINT32_MAX - 1;

  static bool is_in_use(uint32_t stamp) { return stamp != kFree && stamp != kChanging && stamp != kClaiming; }

  Slot(std::span<char> bytes, size_t max_name_length) : bytes_(bytes), max_name_length_(max_name_length) {}

  uint32_t stamp() const { return word(slot_field::kStamp).load(); }
  uint32_t updated() const { return word(slot_field::kUpdated).load(); }

  // None when it is damaged.
  std::optional<std::string_view> name() const;

  // Null unless that many bytes at that offset lie among the slot's values.
  char* value_at(size_t offset, size_t size) const {
    return lies_among_values(offset, size, max_name_length_, bytes_.size()) ? bytes_.data() + offset
                                                                            : nullptr;
  }

  // Makes a free slot of zeroed bytes. Its first stamp will be later than `last_stamp`.
  void initialise(uint32_t last_stamp) const;

  // The lock that whoever changes the stamp holds, from the first change to the last. Null unless it is held.
  std::unique_ptr<BytesLock> lock_stamp(const CounterObject& object, Wait wait) const;

  // The rest need the stamp's lock.

  // Takes a free slot for `name`, which the slot then shows under kClaiming. False when it is not free any
  // more.
  bool reserve(std::string_view name) const;

  // Makes a reserved slot the name's, and returns its new stamp.
  uint32_t publish(Word slots_in_use) const;

  // Frees a reserved slot again.
  void give_back() const;

  // False when the slot does not carry `stamp` any more.
  bool release(uint32_t stamp, Word slots_in_use) const;

  // Frees a slot that stands at kChanging or kClaiming. Only for a slot whose lock nobody else held.
  bool take_back() const;

 private:
  Word word(size_t offset) const { return Word(bytes_.data() + offset); }

  std::span<char> bytes_;
  size_t max_name_length_;
};

}  // namespace drovane::counter
