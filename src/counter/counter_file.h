// What registry files and object files have in common.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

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

// Waits for another process to finish a step of a few instructions. One that is stopped or dead must not hold
// up a daemon for the sake of statistics, so this gives up after two seconds.
void wait_briefly_until(const std::function<bool()>& condition);

// Keeps apart the processes that create a registry's files or change its list, as the workers of a service do
// when they start together. Those changes span many words; values, claims and counts never need it.
class SetupLock {
 public:
  explicit SetupLock(const char* registry_path);
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;
  ~SetupLock();

 private:
  UniqueFd file_;
};

}  // namespace drovane::counter
