#include "domain/domain.h"

#include "base/text.h"
#include "ldap/entry.h"

namespace drovane::domain {

Domain::Domain(std::string name, std::string base_dn, LDAPMessage* entry)
    : name_(std::move(name)), base_dn_(std::move(base_dn)) {
  for (const ldap::LdapString& attribute : ldap::attribute_names(entry)) {
    attributes_.push_back({attribute.get(), ldap::values(entry, attribute.get())});
  }
}

char** Domain::values(std::string_view attribute) const {
  // The SASL policy asks under the names of its properties.
  if (attribute.starts_with('*')) attribute.remove_prefix(1);
  for (const Attribute& held : attributes_) {
    if (equals_ignoring_case(held.name, attribute)) return held.values.get();
  }
  return nullptr;
}

const char* Domain::first_value(std::string_view attribute) const {
  char** const list = values(attribute);
  return list ? list[0] : nullptr;
}

std::optional<char> Domain::uid_separator() const {
  const char* value = first_value("mailDomainUidSeparator");
  if (is_null_or_empty(value)) return std::nullopt;
  return value[0];
}

}  // namespace drovane::domain
