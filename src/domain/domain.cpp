#include "domain/domain.h"

#include <algorithm>

#include "base/text.h"

namespace drovane::domain {

Domain::Domain(std::string name, std::string base_dn, const std::vector<ldap::EntryAttribute>& attributes)
    : name_(std::move(name)), base_dn_(std::move(base_dn)) {
  attributes_.reserve(attributes.size());
  for (const ldap::EntryAttribute& attribute : attributes) {
    Attribute held;
    const auto with_nul = std::ranges::find_if(
        attribute.values, [](const std::string& value) { return value.find('\0') != std::string::npos; });
    if (with_nul == attribute.values.end()) {
      held.values = copy_string_array(attribute.values);
    } else {
      held.unreadable = *with_nul;
    }
    // The directory sends each attribute once; should it not, the first one counts, as for libldap's readers.
    attributes_.try_emplace(to_lower(attribute.name), std::move(held));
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
