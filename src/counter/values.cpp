#include <drovane/counter.h>

#include <algorithm>
#include <array>
#include <cstring>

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

void keep_extreme(DoubleWord number, uint64_t value, bool maximum) {
  number.update([=](uint64_t seen) { return extreme(seen, value, maximum); });
}

struct Value {
  bool is_wide() const { return size == kDoubleWordSize; }
  bool is_atomic() const { return is_wide() ? DoubleWord(address).is_atomic() : Word(address).is_atomic(); }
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

// Off its boundary, or across two cache lines, a number changes by plain loads and stores, each one
// instruction (counter/shared_word.h); the lock keeps other writers out meanwhile.
template <typename Change>
[[gnu::noinline]] int change_under_lock(const CounterObject& object, const Value& value, Change change) {
  const BytesLock lock(object, value.address, Wait::kBriefly);
  if (!lock.held()) return COUNTER_ERR_MAPPING;
  change(value);
  return 0;
}

template <typename Change>
int change_integer(const CounterInstance* instance, const CounterDef* definition, size_t minimum_size,
                   Change change) {
  return with_value(instance, definition, [=](const Value& value) -> int {
    if (!value.is_integer_of(minimum_size)) return COUNTER_ERR_WRONG_TYPE;
    if (!value.is_atomic()) [[unlikely]] {
      return change_under_lock(*instance->object, value, change);
    }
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
  const uint64_t number = value.is_wide() ? DoubleWord(value.address).load() : Word(value.address).load();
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
    if (target.is_wide()) return DoubleWord(target.address).store(word);
    Word(target.address).store(word);
  });
}

int counter_setint64(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                     uint32_t high) noexcept {
  return change_integer(instance, definition, kDoubleWordSize,
                        [=](const Value& target) { DoubleWord(target.address).store(join(low, high)); });
}

int counter_addint(CounterInstance* instance, const CounterDef* definition, int32_t value) noexcept {
  const auto word = static_cast<uint32_t>(value);
  return change_integer(instance, definition, kWordSize, [=](const Value& target) {
    if (target.is_wide()) return static_cast<void>(DoubleWord(target.address).add(word));
    Word(target.address).add(word);
  });
}

int counter_addint64(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                     uint32_t high) noexcept {
  return change_integer(instance, definition, kDoubleWordSize,
                        [=](const Value& target) { DoubleWord(target.address).add(join(low, high)); });
}

int counter_setintminmax(CounterInstance* instance, const CounterDef* definition, int32_t value,
                         int maximum) noexcept {
  return change_integer(instance, definition, kWordSize, [=](const Value& target) {
    if (target.is_wide())
      return keep_extreme(DoubleWord(target.address), static_cast<uint32_t>(value), maximum);
    Word(target.address).update([=](uint32_t seen) {
      return static_cast<uint32_t>(extreme(static_cast<int32_t>(seen), value, maximum));
    });
  });
}

int counter_setint64minmax(CounterInstance* instance, const CounterDef* definition, uint32_t low,
                           uint32_t high, int maximum) noexcept {
  return change_integer(instance, definition, kDoubleWordSize, [=](const Value& target) {
    keep_extreme(DoubleWord(target.address), join(low, high), maximum);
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
      if (!is_string_type(value.type) && !value.is_atomic()) [[unlikely]] {
        // A plain load there could see half of a change.
        const BytesLock lock(*instance->object, value.address, Wait::kBriefly);
        if (!lock.held()) return COUNTER_ERR_MAPPING;
        copy_out(value, static_cast<char*>(buffer));
      } else {
        copy_out(value, static_cast<char*>(buffer));
      }
    }
    report(length, value.size);
    report(type, value.type);
    return 0;
  });
}
