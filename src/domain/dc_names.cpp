#include "domain/dc_names.h"

#include "base/ldap_escape.h"
#include "base/text.h"
#include "ldap/dn.h"

namespace drovane::domain {

std::optional<std::string> dc_dn_of(std::string_view name, std::string_view suffix) {
  std::string dn;
  for (const std::string_view label : split(name, '.')) {
    if (!label.empty()) dn += concat("dc=", escape_dn_value(label), ',');
  }
  if (dn.empty()) return std::nullopt;
  if (suffix.empty()) dn.pop_back();
  return dn.append(suffix);
}

std::optional<std::string> dc_name_of(std::string_view dn, std::string_view suffix) {
  const std::optional<ldap::Dn> rdns = ldap::parse_dn(dn);
  const std::optional<ldap::Dn> suffix_rdns = ldap::parse_dn(suffix);
  if (!rdns || !suffix_rdns) return std::nullopt;

  std::string name;
  for (size_t i = 0; i + suffix_rdns->size() < rdns->size(); ++i) {
    name += concat(i == 0 ? "" : ".", (*rdns)[i].front().value);
  }
  const std::optional<std::string> rebuilt = dc_dn_of(name, suffix);
  if (!rebuilt || !ldap::same_dn(*rebuilt, dn)) return std::nullopt;
  return name;
}

}  // namespace drovane::domain
