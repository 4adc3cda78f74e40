// Numbers in a mapping that other processes change at any time.
#pragma once

#include <endian.h>

#include <atomic>
#include <bit>
#include <cstdint>

namespace drovane::counter {

// One big-endian word, or two with the low word first. The files pack their values without alignment, which
// rules out std::atomic_ref. Where a number lies across two cache lines the accesses are plain ones: whoever
// changes or reads such a number there holds a BytesLock on it (counter/counter_file.h). Each is still one
// instruction, so a process killed in the middle leaves the old number or the new.
template <typename T>
class SharedNumber {
 public:
  explicit SharedNumber(char* address) : address_(address) {}

  bool is_atomic() const {
    const auto address = reinterpret_cast<uintptr_t>(address_);
#ifdef __x86_64__
    // Across two cache lines a locked instruction would work too, but the kernel punishes that with a sleep
    // or a signal.
    constexpr uintptr_t kCacheLine = 64;
    return address % kCacheLine <= kCacheLine - sizeof(T);
#else
    return is_aligned();
#endif
  }

  T load() const {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    // Here every load acquires, and one on the number's boundary is atomic: the plain load is the same
    // instruction. Off it, a plain load may see half of a store (AMD processors split at 32-byte
    // boundaries), while a locked one never does within a cache line.
    if (is_aligned()) [[likely]] {
      return peek();
    }
    if (is_atomic()) return from_file(__sync_val_compare_and_swap(raw(), T{0}, T{0}));
    return from_file(load_plain());
#else
    if (is_atomic()) return from_file(__atomic_load_n(raw(), __ATOMIC_ACQUIRE));
    return from_file(load_plain());
#endif
  }

  void store(T value) const {
    const T stored = to_file(value);
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    // As for load(): every store releases, and off the boundary a plain one may be seen half done.
    if (is_aligned()) [[likely]] {
      std::atomic_signal_fence(std::memory_order_release);
      store_plain(stored);
    } else if (is_atomic()) {
      __atomic_exchange_n(raw(), stored, __ATOMIC_SEQ_CST);
    } else {
      store_plain(stored);
    }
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
      // Half of a store seen here only makes the compare-and-swap fail.
      const T seen = is_atomic() ? peek() : load();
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

  bool is_aligned() const { return reinterpret_cast<uintptr_t>(address_) % sizeof(T) == 0; }

  // One load, whole where the processor makes it so and perhaps half changed elsewhere.
  T peek() const {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    const T stored = load_plain();
    std::atomic_signal_fence(std::memory_order_acquire);
    return from_file(stored);
#else
    return load();
#endif
  }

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
