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

// A locker, as the table knows it: its id, and the process that enrolled it.
struct LockerEntry {
  uint32_t id;
  pid_t process;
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
    for (std::atomic<uint64_t>& slot : slots()) {
      uint64_t word = slot.load(std::memory_order_relaxed);
      if (word == 0) continue;
      const LockerEntry entry = unpack(word);
      if (entry.process != self && !exists(entry.process) && slot.compare_exchange_strong(word, 0)) {
        release(entry.id);
      }
    }
  }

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

  static uint64_t pack(LockerEntry entry) {
    return uint64_t{entry.id} << 32 | static_cast<uint32_t>(entry.process);
  }
  static LockerEntry unpack(uint64_t word) {
    return {static_cast<uint32_t>(word >> 32), static_cast<pid_t>(static_cast<uint32_t>(word))};
  }
  static bool exists(pid_t process);

  std::span<Bucket, kBuckets> buckets() const;
  std::span<std::atomic<uint64_t>, kSlots> slots() const;

  MappedFile map_;
};

}  // namespace drovane::lock
