// The offsets of the fields in the counter files, which docs/file-formats.md describes.
#pragma once

#include <drovane/counter.h>

#include <climits>
#include <cstddef>

namespace drovane::counter {

namespace registry_field {
enum : size_t {
  kCapacity = 0,
  kListOffset = 8,
  kListEnd = 12,
  kNameCount = 16,
  kCreated = 20,
  kModified = 24,
  kOpenCount = 28,
  kPath = 32,
};
}

namespace object_field {
enum : size_t {
  kTotalSize = 0,
  kDefinitionsOffset = 8,
  kSlotsOffset = 12,
  kDefinitionCount = 16,
  kSlotCount = 20,
  kSlotsInUse = 24,
  kMaxNameLength = 28,
  kSlotSize = 32,
  kCreated = 36,
  kModified = 40,
  kOpenCount = 44,
  kLabelOffset = 48,
  kName = 52,
};
}

namespace definition_field {
enum : size_t {
  kRecordSize = 0,
  kType = 8,
  kValueSize = 12,
  kValueOffset = 16,
  kDescriptionOffset = 20,
  kName = 24,
};
}

namespace slot_field {
enum : size_t {
  kSlotSize = 0,
  kValuesOffset = 8,
  kStamp = 12,
  kUpdated = 16,
  kName = 20,
};
}

constexpr size_t kRegistrySize = 16384;

// Callers get sizes and counts as int.
constexpr size_t kMaxObjectSize = INT_MAX;

// Where a record goes on behind strings that begin at `offset` and take `bytes` with their terminators: they
// are padded to whole words, and a zero word follows.
constexpr size_t after_strings(size_t offset, size_t bytes) { return offset + (bytes + 3) / 4 * 4 + 4; }

constexpr size_t first_value_offset(size_t max_name_length) {
  return after_strings(slot_field::kName, max_name_length + 1);
}

constexpr bool lies_among_values(size_t offset, size_t size, size_t max_name_length, size_t slot_size) {
  return offset >= first_value_offset(max_name_length) && offset + size <= slot_size;
}

constexpr bool is_string_type(int type) { return type >= COUNTER_TYPE_STRING && type <= COUNTER_TYPE_DN; }

}  // namespace drovane::counter
