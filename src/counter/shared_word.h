// Numbers in a mapping that other processes change at any time.
#pragma once

#include <endian.h>

#include <atomic>
#include <bit>
#include <cstdint>

namespace drovane::counter {

// One big-endian word, or two with the low word first. The files pack their values without alignment, which
// rules out std::atomic_ref. At an address where the processor cannot be atomic, the accesses are plain ones:
// whoever changes such a number there holds a BytesLock on it (counter/counter_file.h). On x86-64 each plain
// access is still one instruction, so a process killed in the middle leaves the old number or the new.
template <typename T>
class SharedNumber {
 public:
  explicit SharedNumber(char* address) : address_(address) {}

  bool is_atomic() const {
    const auto address = reinterpret_cast<uintptr_t>(address_);
#ifdef __x86_64__
    // Across two cache lines it would work too, but the kernel punishes that with a sleep or a signal.
    constexpr uintptr_t kCacheLine = 64;
    return address % kCacheLine <= kCacheLine - sizeof(T);
#else
    return address % sizeof(T) == 0;
#endif
  }

  T load() const {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    // Here every load acquires, and one within a cache line is atomic: the plain load is the same instruction
    // and spares the test.
    const T stored = load_plain();
    std::atomic_signal_fence(std::memory_order_acquire);
    return from_file(stored);
#else
    if (is_atomic()) return from_file(__atomic_load_n(raw(), __ATOMIC_ACQUIRE));
    return from_file(load_plain());
#endif
  }

  void store(T value) const {
    const T stored = to_file(value);
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    // As for load(): every store releases.
    std::atomic_signal_fence(std::memory_order_release);
    store_plain(stored);
#else
    if (is_atomic()) {
      __atomic_store_n(raw(), stored, __ATOMIC_RELEASE);
    } else {
      store_plain(stored);
    }
#endif
  }

  // Stores `desired` if the number is still `expected`.
  bool replace(T expected, T desired) const {
    if (is_atomic()) return __sync_bool_compare_and_swap(raw(), to_file(expected), to_file(desired));
    if (load() != expected) return false;
    store(desired);
    return true;
  }

  // Replaces the number by `next` of it, and returns what it was.
  template <typename Next>
  T update(Next next) const {
    for (;;) {
      const T seen = load();
      const T desired = next(seen);
      if (desired == seen || replace(seen, desired)) return seen;
    }
  }

  T add(T amount) const {
    return update([amount](T seen) { return seen + amount; });
  }

  // Stops at zero: a count starts afresh when its file is made again, under the handles that it counted.
  void count_down() const {
    update([](T seen) { return seen > 0 ? seen - 1 : seen; });
  }

 private:
  static uint32_t from_file(uint32_t stored) { return be32toh(stored); }
  static uint32_t to_file(uint32_t value) { return htobe32(value); }
  static uint64_t from_file(uint64_t stored) { return std::rotl(be64toh(stored), 32); }
  static uint64_t to_file(uint64_t value) { return htobe64(std::rotl(value, 32)); }

  T* raw() const { return reinterpret_cast<T*>(address_); }

  // volatile, so that the compiler makes one load or store of it and not several.
  struct [[gnu::packed, gnu::may_alias]] Unaligned {
    T number;
  };
  T load_plain() const { return reinterpret_cast<const volatile Unaligned*>(address_)->number; }
  void store_plain(T stored) const { reinterpret_cast<volatile Unaligned*>(address_)->number = stored; }

  char* address_;
};

using Word = SharedNumber<uint32_t>;
using DoubleWord = SharedNumber<uint64_t>;

constexpr size_t kWordSize = sizeof(uint32_t);
constexpr size_t kDoubleWordSize = sizeof(uint64_t);

}  // namespace drovane::counter
