#include "counter/object_file.h"

#include <algorithm>

#include "counter/counter_file.h"

namespace drovane::counter {

ObjectFile::ObjectFile(const CounterObject* object) : object_(object) {
  if (!object || object->length < object_field::kName) return;
  bytes_ = {object->base, std::min(object->length, kMaxObjectSize)};
  // Read first: whoever creates the file sets the creation time last.
  const bool deleted = is_deleted(*object);
  readable_ = read_geometry() && read_names() && has_all_definitions();
  if (!deleted) status_ = readable_ ? 0 : COUNTER_ERR_MAPPING;
}

bool ObjectFile::read_geometry() {
  using namespace object_field;
  definitions_offset_ = word(kDefinitionsOffset).load();
  slots_offset_ = word(kSlotsOffset).load();
  slot_count_ = word(kSlotCount).load();
  slot_size_ = word(kSlotSize).load();
  max_name_length_ = word(kMaxNameLength).load();
  // Sums and products of two words cannot overflow a size_t.
  return definitions_offset_ <= slots_offset_ && first_value_offset(max_name_length_) <= slot_size_ &&
         slots_offset_ + slot_count_ * slot_size_ <= bytes_.size();
}

bool ObjectFile::read_names() {
  const std::span header = bytes_.first(definitions_offset_);
  const auto name = string_at(header, object_field::kName);
  const auto label = string_at(header, word(object_field::kLabelOffset).load());
  if (!name || !label) return false;
  name_ = *name;
  label_ = *label;
  return true;
}

bool ObjectFile::has_all_definitions() const {
  size_t count = 0;
  for (auto definition = first_definition(); definition; definition = next_definition(*definition)) ++count;
  return count == word(object_field::kDefinitionCount).load();
}

std::optional<Definition> ObjectFile::definition_at(size_t offset) const {
  using namespace definition_field;
  if (offset + kName > slots_offset_) return std::nullopt;
  auto* address = reinterpret_cast<CounterDef*>(bytes_.data() + offset);
  const size_t record_size = definition_word(address, kRecordSize);
  if (offset + record_size > slots_offset_) return std::nullopt;

  const std::span record = bytes_.subspan(offset, record_size);
  const auto name = string_at(record, kName);
  const auto description = string_at(record, definition_word(address, kDescriptionOffset));
  const ValueFormat format(address);
  if (!name || !description || !lies_among_values(format.offset, format.size, max_name_length_, slot_size_)) {
    return std::nullopt;
  }
  return Definition{address, *name, *description, format, offset + record_size};
}

}  // namespace drovane::counter
