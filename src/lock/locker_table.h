// What the lock manager's users share beside Berkeley DB's own regions: which process each locker belongs to,
// and a word to sleep on for each group of lock objects.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/mapped_file.h"

namespace drovane::lock {

inline constexpr std::string_view kLockerTableName = "__db_lock.share";

// A locker, as the table knows it: its id, and the process that enrolled it. Process ids are used again, so
// the process is also known by the time it started, in the kernel's clock ticks since boot; 0 when unknown.
struct LockerEntry {
  uint32_t id;
  pid_t process;
  uint64_t started = 0;
};

class LockerTable {
 public:
  static constexpr size_t kSlots = 50000;  // as many as the lock manager has lockers
  static constexpr size_t kBuckets = 1024;

  // None, with errno set, when the file cannot be mapped.
  static std::optional<LockerTable> open(const std::string& directory);

  // The slot that now records the locker; none when all are taken.
  std::optional<size_t> enter(LockerEntry entry) const;
  void remove(size_t slot) const;

  // Calls `release` for each locker of a process that no longer exists, after taking it out of the table, so
  // that only one process releases it.
  template <typename Release>
  void remove_dead(pid_t self, Release release) const {
    const auto all = slots();
    const auto starts = start_times();
    for (size_t i = 0; i < kSlots; ++i) {
      uint64_t word = all[i].load(std::memory_order_relaxed);
      if (word == 0 || word == kBeingFreed) continue;
      const LockerEntry entry = unpack(word, starts[i].load());
      if (entry.process == self || exists(entry) || !all[i].compare_exchange_strong(word, kBeingFreed))
        continue;
      // The start time goes first, so that the slot's next locker is never judged by this one's.
      starts[i] = 0;
      all[i] = 0;
      release(entry.id);
    }
  }

  // When the process `process` started; none when that cannot be learnt.
  static std::optional<uint64_t> start_time_of(pid_t process);

  // The releases of one group of objects are counted, so that a waiter can sleep until the next one.
  class Bucket {
   public:
    uint32_t releases() const { return releases_.load(); }
    // Returns early when a release has come since `seen`.
    void wait(uint32_t seen, std::chrono::milliseconds limit);
    void announce_release();

   private:
    std::atomic<uint32_t> releases_;
    std::atomic<uint32_t> waiters_;
  };

  Bucket& bucket_of(std::span<const std::byte> object) const;

 private:
  explicit LockerTable(MappedFile map) : map_(std::move(map)) {}

  // Marks a slot whose locker one process is releasing; no locker packs to it, since no process id is -1.
  static constexpr uint64_t kBeingFreed = ~uint64_t{0};

  static uint64_t pack(LockerEntry entry) {
    return uint64_t{entry.id} << 32 | static_cast<uint32_t>(entry.process);
  }
  static LockerEntry unpack(uint64_t word, uint64_t started) {
    return {static_cast<uint32_t>(word >> 32), static_cast<pid_t>(static_cast<uint32_t>(word)), started};
  }
  static bool exists(const LockerEntry& entry);

  std::span<Bucket, kBuckets> buckets() const;
  std::span<std::atomic<uint64_t>, kSlots> slots() const;
  // Beside the slots, the start times of their lockers' processes.
  std::span<std::atomic<uint64_t>, kSlots> start_times() const;

  MappedFile map_;
};

}  // namespace drovane::lock
