// Reading an object file. Another process may rewrite it at any time, or it may be damaged, so every offset
// is read once, checked against the mapping, and only then used.
#pragma once

#include <drovane/counter.h>

#include <optional>
#include <string_view>

#include "counter/layout.h"
#include "counter/shared_word.h"
#include "counter/slot.h"

namespace drovane::counter {

// The handle of an open object always maps at least the words of the header.
inline Word header_word(const CounterObject& object, size_t offset) { return Word(object.base + offset); }

inline bool is_deleted(const CounterObject& object) {
  return header_word(object, object_field::kCreated).load() == 0;
}

inline uint32_t definition_word(const CounterDef* definition, size_t offset) {
  return Word(const_cast<char*>(reinterpret_cast<const char*>(definition)) + offset).load();
}

// What a definition says about its value.
struct ValueFormat {
  explicit ValueFormat(const CounterDef* definition)
      : type(static_cast<int>(definition_word(definition, definition_field::kType))),
        size(definition_word(definition, definition_field::kValueSize)),
        offset(definition_word(definition, definition_field::kValueOffset)) {}

  int type;
  size_t size;
  size_t offset;
};

struct Definition {
  CounterDef* address;
  std::string_view name;
  std::string_view description;
  ValueFormat format;
  size_t end;  // the offset of the next one in the file
};

class ObjectFile {
 public:
  // Accepts any mapping, and null.
  explicit ObjectFile(const CounterObject* object);

  // 0, COUNTER_ERR_DELETED or COUNTER_ERR_MAPPING. A deleted file may still be readable.
  int status() const { return status_; }
  bool readable() const { return readable_; }

  // The rest need a readable file.

  const CounterObject& object() const { return *object_; }
  Word word(size_t offset) const { return Word(bytes_.data() + offset); }
  std::string_view name() const { return name_; }
  std::string_view label() const { return label_; }

  std::optional<Definition> first_definition() const { return definition_at(definitions_offset_); }
  std::optional<Definition> next_definition(const Definition& last) const { return definition_at(last.end); }

  size_t slot_count() const { return slot_count_; }
  Slot slot(size_t index) const {
    return {bytes_.subspan(slots_offset_ + index * slot_size_, slot_size_), max_name_length_};
  }

 private:
  bool read_geometry();
  bool read_names();
  bool has_all_definitions() const;
  std::optional<Definition> definition_at(size_t offset) const;

  const CounterObject* object_ = nullptr;
  std::span<char> bytes_;
  int status_ = COUNTER_ERR_DELETED;
  bool readable_ = false;
  size_t definitions_offset_ = 0;
  size_t slots_offset_ = 0;
  size_t slot_count_ = 0;
  size_t slot_size_ = 0;
  size_t max_name_length_ = 0;
  std::string_view name_;
  std::string_view label_;
};

}  // namespace drovane::counter
