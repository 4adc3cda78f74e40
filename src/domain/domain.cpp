#include "domain/domain.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace drovane::domain {

void Domain::add_attribute(std::string_view name, std::span<const berval> values) {
  // The directory sends each attribute once; should it not, the first one counts, as for libldap's readers.
  const auto [place, added] = attributes_.try_emplace(to_lower(name));
  if (!added) return;
  Attribute& held = place->second;
  const auto with_nul = std::ranges::find_if(
      values, [](const berval& value) { return std::memchr(value.bv_val, '\0', value.bv_len) != nullptr; });
  if (with_nul != values.end()) {
    held.unreadable.emplace(with_nul->bv_val, with_nul->bv_len);
    return;
  }
  held.values.reset(allocate_zeroed<char*>(values.size() + 1).release());
  for (size_t i = 0; i < values.size(); ++i) {
    held.values.get()[i] = copy_string({values[i].bv_val, values[i].bv_len}).release();
  }
}

const Domain::Attribute* Domain::find(std::string_view attribute) const {
  // The SASL policy asks under the names of its properties.
  if (attribute.starts_with('*')) attribute.remove_prefix(1);
  const auto found = attributes_.find(to_lower(attribute));
  return found == attributes_.end() ? nullptr : &found->second;
}

char** Domain::values(std::string_view attribute) const {
  const Attribute* held = find(attribute);
  return held ? held->values.get() : nullptr;
}

const char* Domain::first_value(std::string_view attribute) const {
  char** const list = values(attribute);
  return list ? list[0] : nullptr;
}

const std::string* Domain::unreadable_value(std::string_view attribute) const {
  const Attribute* held = find(attribute);
  return held && held->unreadable ? &*held->unreadable : nullptr;
}

std::optional<char> Domain::uid_separator() const {
  const char* value = first_value("mailDomainUidSeparator");
  if (is_null_or_empty(value)) return std::nullopt;
  return value[0];
}

}  // namespace drovane::domain
