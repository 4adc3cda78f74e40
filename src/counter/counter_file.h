// What registry files and object files have in common.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <drovane/counter.h>

#include "platform/kill_safe_lock.h"
#include "platform/mapped_file.h"

namespace drovane::counter {

uint32_t current_time();

// For reading and writing, at the length that the file has; null on failure.
MappedFile map_existing(const char* path);

// Creates the file or extends it as needed, and gives it to the server; null on failure.
MappedFile map_created(const char* path, size_t length);

// Zeroes the creation time, which stands at `offset`.
void mark_deleted(const char* path, size_t offset);

// The string that begins at `offset`; none unless it ends within `bytes`.
std::optional<std::string_view> string_at(std::span<char> bytes, size_t offset);

// Fills an out-parameter that may be null.
template <typename Out, typename Value>
void report(Out* out, Value value) {
  if (out) *out = static_cast<Out>(value);
}

// How long a process waits for another to finish a step of a few instructions. One that is stopped must not
// hold up a daemon for the sake of statistics.
constexpr std::chrono::seconds kBriefWait{2};

// Waits for `condition`, or gives up after kBriefWait.
void wait_briefly_until(const std::function<bool()>& condition);

enum class Wait { kNot, kBriefly };

// Keeps apart the processes that create a registry's files or change its list, as the workers of a service do
// when they start together. Those changes span many words, so whoever has not got the lock after the brief
// wait must leave the files alone. It is the lock on the registry's byte 0, which conflicts with a lock on
// the whole file as well.
class SetupLock {
 public:
  explicit SetupLock(const char* registry_path);

  bool held() const { return lock_ && lock_->holds(); }

 private:
  std::optional<KillSafeLock> lock_;
};

// Keeps every other thread and process away from a number or stamp of a counter object, which starts at
// `first`, while it changes in several steps. The lock is on that first byte of the object's file, whoever
// takes it, and the kernel drops it when its process dies: nobody is kept from a file by a process that is
// gone. Other processes are kept away only where the object was opened by counterobject_open(), which keeps
// its file open for this; in a mapping made otherwise, only the threads of this process are.
class BytesLock {
 public:
  BytesLock(const CounterObject& object, const char* first, Wait wait);
  BytesLock(const BytesLock&) = delete;
  BytesLock& operator=(const BytesLock&) = delete;
  ~BytesLock();

  bool held() const { return is_shared() || by_threads_only_; }
  // Whether other processes are kept away too.
  bool is_shared() const { return lock_ && lock_->holds(); }

 private:
  std::optional<KillSafeLock> lock_;
  bool by_threads_only_ = false;
};

}  // namespace drovane::counter
