// The built-in map step: an entry's DN and a filter from the certificate's subject.
#include <drovane/certmap.h>

#include "base/ldap_escape.h"
#include "base/text.h"
#include "certmap/certificate_name.h"
#include "certmap/record.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

bool is_mail(SECOidTag tag) { return tag == SEC_OID_PKCS9_EMAIL_ADDRESS || tag == SEC_OID_RFC1274_MAIL; }

const char* standard_name(SECOidTag tag) {
  const AttributeType* type = find_attribute_type(tag);
  return type ? type->ldap_name : nullptr;
}

// The LDAP attribute that `map` gives a subject attribute; null when it leaves it out. The two kinds of mail
// address stand in for each other.
const char* listed_name(const ldapu_attrmap& map, SECOidTag tag) {
  const ldapu_attrpair* match = nullptr;
  for (const ldapu_attrpair& pair : pairs_of(map)) {
    if (pair.tag == tag || (is_mail(pair.tag) && is_mail(tag))) match = &pair;
    if (pair.tag == tag) break;
  }
  if (!match) return nullptr;
  return match->ldap_attribute ? match->ldap_attribute : standard_name(tag);
}

class MappedSubject {
 public:
  explicit MappedSubject(const ldapu_certinfo& record) : record_(record) {}

  // False when a value cannot be read, or the DN or the filter grows too long.
  bool add(const CERTName& subject) {
    for (const CERTRDN* rdn : rdns_in_text_order(subject)) {
      for (const CERTAVA* ava : avas_of(rdn)) {
        if (!add(*ava)) return false;
      }
    }
    return true;
  }

  bool lacks_components() const {
    return (record_.dn_components.count > 0 && dn_.empty()) ||
           (record_.filter_components.count > 0 && term_count_ == 0);
  }

  const std::string& dn() const { return dn_; }
  std::string filter() const { return term_count_ > 1 ? conjunction_ + ')' : last_term_; }

 private:
  bool add(const CERTAVA& ava) {
    // No property can name an attribute outside the table, not even one that NSS does not know.
    const AttributeType* type = find_attribute_type(attribute_tag(&ava));
    if (!type) return true;
    const SECOidTag tag = type->tag;
    const ldapu_attrmap& dn_components = record_.dn_components;
    const char* dn_name = dn_components.present ? listed_name(dn_components, tag) : standard_name(tag);
    const char* filter_name = listed_name(record_.filter_components, tag);
    if (!dn_name && !filter_name) return true;

    const auto value = value_text(ava);
    if (!value) return false;
    if (dn_name) dn_ += concat(dn_.empty() ? "" : ", ", dn_name, '=', *value);
    if (filter_name) {
      last_term_ = concat(filter_name, '=', escape_filter_value(*value));
      conjunction_ += concat(" (", last_term_, ')');
      ++term_count_;
    }
    const size_t closing = term_count_ > 1 ? 1 : 0;
    return dn_.size() <= kMaxTextLength && conjunction_.size() + closing <= kMaxTextLength;
  }

  const ldapu_certinfo& record_;
  std::string dn_;
  std::string conjunction_ = "(&";
  std::string last_term_;
  int term_count_ = 0;
};

char* copy_unless_empty(const std::string& text) {
  return text.empty() ? nullptr : copy_string(text).release();
}

int map_components(const CERTName& subject, const ldapu_certinfo& record, char** dn, char** filter) {
  MappedSubject mapped(record);
  if (!mapped.add(subject)) return LDAPU_FAILED;
  *dn = copy_unless_empty(mapped.dn());
  *filter = copy_unless_empty(mapped.filter());
  return mapped.lacks_components() ? LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND : LDAPU_SUCCESS;
}

}  // namespace

int ldapu_cert_mapfn_default(CERTCertificate* cert, LDAP*, ldapu_certinfo* record, char** dn,
                             char** filter) noexcept {
  *dn = nullptr;
  *filter = nullptr;
  if (!record) {
    CString subject;
    const int code = subject_dn_for_directory(cert, subject);
    *dn = subject.release();
    return code;
  }
  if (const int code = map_components(cert->subject, *record, dn, filter)) return code;
  return directory_would_misread(or_empty(*dn)) ? LDAPU_ERR_MALFORMED_SUBJECT_DN : LDAPU_SUCCESS;
}
