#include <drovane/counter.h>

#include <algorithm>
#include <array>

#include "base/text.h"
#include "counter/counter_file.h"
#include "counter/instance.h"

namespace drovane::counter {
namespace {

constexpr uint64_t join(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }
constexpr uint32_t low_word(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t high_word(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

template <typename T>
T extreme(T a, T b, bool maximum) {
  return maximum ? std::max(a, b) : std::min(a, b);
}

// A value of two words. Where they cannot change in one step they change in turn: no count is lost, but a
// reader may see one word ahead of the other, and of two extremes that race across a multiple of 2^32 the
// wrong low word may stay.
class WideValue {
 public:
  explicit WideValue(char* address) : whole_(address), low_(address), high_(address + kWordSize) {}

  uint64_t load() const { return whole_.is_atomic() ? whole_.load() : join(low_.load(), high_.load()); }

  void store(uint64_t value) const {
    if (whole_.is_atomic()) return whole_.store(value);
    low_.store(low_word(value));
    high_.store(high_word(value));
  }

  void add(uint64_t amount) const {
    if (whole_.is_atomic()) {
      whole_.add(amount);
    } else {
      // The high word of this sum is the amount's plus the carry.
      high_.add(high_word(low_.add(low_word(amount)) + amount));
    }
  }

  void keep_extreme(uint64_t value, bool maximum) const {
    if (whole_.is_atomic()) {
      whole_.update([=](uint64_t seen) { return extreme(seen, value, maximum); });
      return;
    }
    for (uint64_t seen = load(); extreme(seen, value, maximum) != seen; seen = load()) {
      if (!low_.replace(low_word(seen), low_word(value))) continue;
      if (high_.replace(high_word(seen), high_word(value))) return;
    }
  }

 private:
  DoubleWord whole_;
  Word low_;
  Word high_;
};

struct Value {
  bool is_wide() const { return size == kDoubleWordSize; }
  bool is_integer_of(size_t minimum_size) const { return !is_string_type(type) && size >= minimum_size; }

  char* address;
  size_t size;
  int type;
};

// Returns the result of `operation` on the value, or why there is no such value.
template <typename Operation>
int with_value(const CounterInstance* instance, const CounterDef* definition, Operation operation) {
  if (!instance || !definition || !instance->is_valid()) return COUNTER_ERR_DELETED;
  const ValueFormat format(definition);
  char* address = instance->slot.value_at(format.offset, format.size);
  return address ? operation(Value{address, format.size, format.type}) : COUNTER_ERR_MAPPING;
}

template <typename Change>
int change_integer(const CounterInstance* instance, const CounterDef* definition, size_t minimum_size,
                   Change change) {
  return with_value(instance, definition, [=](const Value& value) -> int {
    if (!value.is_integer_of(minimum_size)) return COUNTER_ERR_WRONG_TYPE;
    change(value);
    return 0;
  });
}

void copy_out(const Value& value, char* buffer) {
  if (is_string_type(value.type)) {
    std::copy_n(value.address, value.size, buffer);
    if (value.size > 0) buffer[value.size - 1] = '\0';
    return;
  }
  const uint64_t number = value.is_wide() ? WideValue(value.address).load() : Word(value.address).load();
  const std::array words = {low_word(number), high_word(number)};
  std::memcpy(buffer, words.data(), value.is_wide() ? kDoubleWordSize : kWordSize);
}

}  // namespace
}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

int counter_setint(CounterInstance* instance, const CounterDef* definition, int32_t value) noexcept {
  const auto word = static_cast<uint32_t>(value);
  return change_integer(instance, definition, kWordSize, [=](const Value& target) {
    if (target.is_wide()) return WideValue(target.address).store(word);
    Word(target.address).store(word);
  });
}

int counter_setint64(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                     uint32_t high) noexcept {
  return change_integer(instance, definition, kDoubleWordSize,
                        [=](const Value& target) { WideValue(target.address).store(join(low, high)); });
}

int counter_addint(CounterInstance* instance, const CounterDef* definition, int32_t value) noexcept {
  const auto word = static_cast<uint32_t>(value);
  return change_integer(instance, definition, kWordSize, [=](const Value& target) {
    if (target.is_wide()) return WideValue(target.address).add(word);
    Word(target.address).add(word);
  });
}

int counter_addint64(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                     uint32_t high) noexcept {
  return change_integer(instance, definition, kDoubleWordSize,
                        [=](const Value& target) { WideValue(target.address).add(join(low, high)); });
}

int counter_setintminmax(CounterInstance* instance, const CounterDef* definition, int32_t value,
                         int maximum) noexcept {
  return change_integer(instance, definition, kWordSize, [=](const Value& target) {
    if (target.is_wide())
      return WideValue(target.address).keep_extreme(static_cast<uint32_t>(value), maximum);
    Word(target.address).update([=](uint32_t seen) {
      return static_cast<uint32_t>(extreme(static_cast<int32_t>(seen), value, maximum));
    });
  });
}

int counter_setint64minmax(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                           uint32_t high, int maximum) noexcept {
  return change_integer(instance, definition, kDoubleWordSize, [=](const Value& target) {
    WideValue(target.address).keep_extreme(join(low, high), maximum);
  });
}

int counter_setstring(CounterInstance* instance, const CounterDef* definition, const char* text) noexcept {
  return with_value(instance, definition, [=](const Value& target) -> int {
    if (!is_string_type(target.type) || target.size == 0) return COUNTER_ERR_WRONG_TYPE;
    // The last byte is never anything but a terminator, so a reader finds one at any moment.
    const size_t copied = std::string_view(or_empty(text)).copy(target.address, target.size - 1);
    std::fill(target.address + copied, target.address + target.size, '\0');
    return 0;
  });
}

int counter_getone(const CounterInstance* instance, const CounterDef* definition, void* buffer, int* length,
                   int* type) noexcept {
  return with_value(instance, definition, [=](const Value& value) -> int {
    if (buffer && length && *length >= static_cast<int>(value.size)) {
      if (!is_string_type(value.type) && !value.is_integer_of(kWordSize)) return COUNTER_ERR_WRONG_TYPE;
      copy_out(value, static_cast<char*>(buffer));
    }
    report(length, value.size);
    report(type, value.type);
    return 0;
  });
}
