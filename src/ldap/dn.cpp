#include "ldap/dn.h"

#include <algorithm>

#include "base/c_memory.h"
#include "base/ldap_escape.h"
#include "base/text.h"
#include "ldap/handles.h"

namespace drovane::ldap {
namespace {

std::string to_string(const berval& text) { return {or_empty(text.bv_val), text.bv_len}; }

std::string join(const std::vector<std::string>& pieces, char separator) {
  std::string text;
  for (const std::string& piece : pieces) {
    if (!text.empty()) text += separator;
    text += piece;
  }
  return text;
}

std::string normalize_rdn(const Rdn& rdn) {
  std::vector<std::string> avas;
  for (const Ava& ava : rdn) avas.push_back(to_lower(concat(ava.type, '=', escape_dn_value(ava.value))));
  std::ranges::sort(avas);
  return join(avas, '+');
}

std::optional<std::vector<std::string>> normalized_rdns(std::string_view text) {
  const std::optional<Dn> dn = parse_dn(text);
  if (!dn) return std::nullopt;
  std::vector<std::string> rdns;
  for (const Rdn& rdn : *dn) rdns.push_back(normalize_rdn(rdn));
  return rdns;
}

}  // namespace

std::optional<Dn> parse_dn(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(std::string(text).c_str(), &parsed, LDAP_DN_FORMAT_LDAP) != LDAP_SUCCESS)
    return std::nullopt;
  const Handle<LDAPRDN, ldap_dnfree> owner(parsed);

  Dn dn;
  for (LDAPRDN avas : until_null(parsed)) {
    Rdn& rdn = dn.emplace_back();
    for (const LDAPAVA* ava : until_null(avas))
      rdn.push_back({to_string(ava->la_attr), to_string(ava->la_value)});
  }
  return dn;
}

std::optional<std::string> normalize_dn(std::string_view text) {
  const auto rdns = normalized_rdns(text);
  if (!rdns) return std::nullopt;
  return join(*rdns, ',');
}

bool same_dn(std::string_view a, std::string_view b) {
  const auto rdns = normalized_rdns(a);
  return rdns && rdns == normalized_rdns(b);
}

bool is_within(std::string_view dn, std::string_view base) {
  const auto rdns = normalized_rdns(dn);
  const auto suffix = normalized_rdns(base);
  return rdns && suffix && suffix->size() <= rdns->size() &&
         std::equal(suffix->rbegin(), suffix->rend(), rdns->rbegin());
}

}  // namespace drovane::ldap
