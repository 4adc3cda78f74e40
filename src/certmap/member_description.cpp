// Whether a certificate fits a group's description of its members.
#include <drovane/ldapu_cert.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "certmap/certificate_name.h"
#include "ldap/dn.h"

const ldapu_attr_getter _attr_getter_table[] = {
    {nullptr, "OU", "organizationalUnitName"},
    {CERT_GetOrgName, "O", "organizationName"},
    {CERT_GetCommonName, "CN", "commonName"},
    {CERT_GetCertEmailAddress, "E", nullptr},
    {CERT_GetCertEmailAddress, "MAIL", "rfc822mailbox"},
    {CERT_GetCertUid, "uid", nullptr},
    {CERT_GetCountryName, "C", "country"},
    {CERT_GetStateName, "ST", "state"},
    {CERT_GetLocalityName, "L", "localityName"},
    {CERT_GetDomainComponentName, "DC", "domainComponentName"},
    {nullptr, nullptr, nullptr},
};

namespace drovane::certmap {
namespace {

// In lower case, with one space between words and none around them.
std::string comparable(std::string_view value) {
  std::string text;
  for (const std::string_view word : split(value, ' ')) {
    if (!word.empty()) text += concat(text.empty() ? "" : " ", to_lower(word));
  }
  return text;
}

const ldapu_attr_getter* find_getter(std::string_view type) {
  for (const ldapu_attr_getter* row = _attr_getter_table; row->short_name; ++row) {
    if (equals_ignoring_case(type, row->short_name)) return row;
    if (row->long_name && equals_ignoring_case(type, row->long_name)) return row;
  }
  return nullptr;
}

class Description {
 public:
  // None for a text that no certificate can fit.
  static std::optional<Description> parse(std::string_view text) {
    const auto dn = ldap::parse_dn(text);
    if (!dn || dn->empty()) return std::nullopt;
    Description description;
    for (const ldap::Rdn& rdn : *dn) {
      for (const ldap::Ava& ava : rdn) {
        if (!description.add(ava)) return std::nullopt;
      }
    }
    return description;
  }

  bool fits(const CERTName& subject) const { return has_attributes(subject) && has_units(subject); }

 private:
  struct Attribute {
    const ldapu_attr_getter* row;
    std::string value;
  };

  bool add(const ldap::Ava& ava) {
    const ldapu_attr_getter* row = find_getter(ava.type);
    if (!row) return false;
    if (row->getter) {
      attributes_[to_lower(ava.type)] = {row, comparable(ava.value)};
    } else {
      units_.push_back(comparable(ava.value));
    }
    return true;
  }

  bool has_attributes(const CERTName& subject) const {
    return std::ranges::all_of(attributes_, [&subject](const auto& entry) {
      const Attribute& wanted = entry.second;
      const NssString text(wanted.row->getter(&subject));
      return text && comparable(unquote_value(text.get())) == wanted.value;
    });
  }

  bool has_units(const CERTName& subject) const {
    auto wanted = units_.rbegin();
    for (const CERTRDN* rdn : rdns_of(subject)) {
      for (CERTAVA* ava : avas_of(rdn)) {
        if (wanted == units_.rend() || attribute_tag(ava) != SEC_OID_AVA_ORGANIZATIONAL_UNIT_NAME) continue;
        const auto unit = value_content(*ava);
        if (unit && comparable(*unit) == *wanted) ++wanted;
      }
    }
    return wanted == units_.rend();
  }

  // By type as written, so that a later one replaces an earlier.
  std::map<std::string, Attribute> attributes_;
  std::vector<std::string> units_;
};

bool fits(const CERTCertificate& cert, std::string_view text) {
  if (!text.starts_with('{')) return false;
  text.remove_prefix(1);
  if (text.empty()) return true;
  const auto description = Description::parse(text);
  return description && description->fits(cert.subject);
}

}  // namespace
}  // namespace drovane::certmap

int ldapu_member_certificate_match(CERTCertificate* cert, const char* description) noexcept {
  return cert && description && drovane::certmap::fits(*cert, description) ? LDAPU_SUCCESS : LDAPU_FAILED;
}
