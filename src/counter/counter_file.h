// What registry files and object files have in common.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <drovane/counter.h>

#include "base/handle.h"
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

// A write lock on bytes of a counter file, which the kernel drops when its process dies: nobody is kept from
// a file by a process that is gone. It belongs to the open file, so threads that share a descriptor share it
// too.
class FileLock {
 public:
  enum class Wait { kNot, kBriefly };

  // A `length` of 0 locks the whole file.
  FileLock(int fd, size_t start, size_t length, Wait wait);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return held_; }

 private:
  bool change(short type) const;

  int fd_;
  size_t start_;
  size_t length_;
  bool held_ = false;
};

// Keeps apart the processes that create a registry's files or change its list, as the workers of a service do
// when they start together. Those changes span many words, so whoever has not got the lock after the brief
// wait must leave the files alone.
class SetupLock {
 public:
  explicit SetupLock(const char* registry_path);
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;

  bool held() const { return lock_ && lock_->held(); }

 private:
  UniqueFd file_;
  std::optional<FileLock> lock_;
};

// Keeps every other thread and process away from `length` bytes of a counter object while they change in
// several steps. Other processes are kept away only where the object was opened by counterobject_open(),
// which keeps its file open for this.
class BytesLock {
 public:
  BytesLock(const CounterObject& object, const char* first, size_t length, FileLock::Wait wait);
  BytesLock(const BytesLock&) = delete;
  BytesLock& operator=(const BytesLock&) = delete;
  ~BytesLock();

  bool held() const { return held_; }
  // Whether other processes are kept away too.
  bool is_shared() const { return file_ && file_->held(); }

 private:
  void forget() const;

  const char* first_;
  bool held_ = false;
  std::optional<FileLock> file_;
};

}  // namespace drovane::counter
