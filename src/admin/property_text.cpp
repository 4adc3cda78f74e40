#include "admin/property_text.h"

#include <utility>

namespace drovane::admin {
namespace {

constexpr char kAfterName = '=';
constexpr char kBetweenValues = ',';
constexpr char kEscape = '\\';

void append_field(std::string& text, std::string_view field, char terminator) {
  for (const char c : field) {
    if (c == terminator || c == kEscape || c == '\n') text += kEscape;
    text += c == '\n' ? 'n' : c;
  }
}

// Leaves `text` at the terminator, or empty.
std::string take_field(std::string_view& text, char terminator) {
  std::string field;
  for (; !text.empty() && text.front() != terminator; text.remove_prefix(1)) {
    const bool escaped = text.front() == kEscape && text.size() > 1;
    if (escaped) text.remove_prefix(1);
    field += escaped && text.front() == 'n' ? '\n' : text.front();
  }
  return field;
}

}  // namespace

std::string encode_property(std::string_view name, const Values& values) {
  std::string text;
  append_field(text, name, kAfterName);
  char separator = kAfterName;
  for (const std::string& value : values) {
    text += std::exchange(separator, kBetweenValues);
    append_field(text, value, kBetweenValues);
  }
  return text;
}

Property decode_property(std::string_view text) {
  Property property{.name = take_field(text, kAfterName), .values = {}};
  while (!text.empty()) {
    text.remove_prefix(1);
    property.values.push_back(take_field(text, kBetweenValues));
  }
  return property;
}

Properties decode_properties(std::span<const std::string> texts) {
  Properties properties;
  for (const std::string& text : texts) {
    Property property = decode_property(text);
    properties[property.name] = std::move(property.values);
  }
  return properties;
}

}  // namespace drovane::admin
