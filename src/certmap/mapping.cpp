// From a certificate to its entry: the three steps in turn, and the built-in verify step.
#include <drovane/certmap.h>

#include <algorithm>

#include "certmap/certificate_name.h"
#include "certmap/fetched_attributes.h"
#include "certmap/rules.h"
#include "certmap/search_result.h"
#include "certmap/string_table.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

class Mapping {
 public:
  Mapping(CERTCertificate* cert, LDAP* ld) : cert_(cert), ld_(ld), result_(ld) {}

  int find_entry(const char* base) {
    if (const int code = choose_record()) return code;
    const int code = map_and_search(base);
    if (code == LDAPU_SUCCESS && !result_.get()) return LDAPU_ERR_EMPTY_LDAP_RESULT;
    if (!found_entries(code) || !result_.get() || !record_ || !record_->verify_cert) return code;
    return code == LDAPU_SUCCESS ? verify_the_one() : keep_the_verified();
  }

  int read_uid(CString& uid) const {
    if (ldapu_count_entries(ld_, result_.get()) != 1) return LDAPU_ERR_MULTIPLE_MATCHES;
    LDAPMessage* entry = result_.first_entry();
    if (!entry) return LDAPU_ERR_MISSING_RESULT_ENTRY;
    const Values uids(ld_, entry, kUidAttribute);
    if (uids.all().empty() || has_nul(uids.all().front())) return LDAPU_ERR_MISSING_UID;
    uid = copy_string(uids.all().front());
    return LDAPU_SUCCESS;
  }

  LDAPMessage* release_result() { return result_.release(); }

 private:
  int choose_record() {
    char* text = nullptr;
    if (ldapu_get_cert_issuer_dn(cert_, &text) != LDAPU_SUCCESS) return LDAPU_ERR_NO_ISSUER_IN_CERT;
    const CString issuer(text);
    // No block written in full matches such a text, and another issuer's could print the same.
    if (!issuer_dn_in_full(*cert_, issuer.get())) return LDAPU_ERR_NO_ISSUER_IN_CERT;
    record_ = rules().find(issuer.get());
    if (!record_) record_ = rules().default_record();
    return LDAPU_SUCCESS;
  }

  int map_and_search(const char* base) {
    char* dn = nullptr;
    char* filter = nullptr;
    const int code = rules().map_step(record_)(cert_, ld_, record_, &dn, &filter);
    const CString owned_dn(dn);
    const CString owned_filter(filter);
    if (code != LDAPU_SUCCESS) return code;
    return rules().search_step(record_)(cert_, ld_, record_, base, dn, filter, attributes_, result_.out());
  }

  int verify(LDAPMessage*& entry) const {
    return rules().verify_step(record_)(cert_, ld_, record_, result_.get(), &entry);
  }

  int verify_the_one() const {
    LDAPMessage* entry = nullptr;
    return verify(entry);
  }

  // A result cannot be cut down to one of its entries, so that entry is read again.
  int keep_the_verified() {
    LDAPMessage* entry = nullptr;
    if (verify(entry) != LDAPU_SUCCESS || !entry) return LDAPU_ERR_MULTIPLE_MATCHES;
    const EntryDn dn = dn_of(ld_, entry);
    if (!dn) return LDAPU_ERR_MISSING_RESULT_ENTRY;
    return result_.find(dn.get(), LDAP_SCOPE_BASE, nullptr, attributes_);
  }

  CERTCertificate* cert_;
  LDAP* ld_;
  const char** attributes_ = fetched_attributes();
  ldapu_certinfo* record_ = nullptr;
  SearchResult result_;
};

int holds_certificate(LDAP* ld, LDAPMessage* entry, CERTCertificate* cert) {
  const Values stored(ld, entry, kCertificateAttribute);
  if (stored.all().empty()) return LDAPU_ERR_CERT_VERIFY_NO_CERTS;
  const bool held = std::ranges::any_of(stored.all(), [cert](std::string_view der) {
    return ldapu_binary_cmp_certs(cert, der.data(), der.size()) == LDAPU_SUCCESS;
  });
  return held ? LDAPU_SUCCESS : LDAPU_ERR_CERT_VERIFY_FAILED;
}

}  // namespace

int ldapu_cert_verifyfn_default(CERTCertificate* cert, LDAP* ld, ldapu_certinfo*, LDAPMessage* result,
                                LDAPMessage** entry) noexcept {
  int code = LDAPU_ERR_CERT_VERIFY_FAILED;
  for (*entry = ldapu_first_entry(ld, result); *entry; *entry = ldapu_next_entry(ld, *entry)) {
    code = holds_certificate(ld, *entry, cert);
    if (code == LDAPU_SUCCESS) break;
  }
  return code;
}

int ldapu_cert_to_ldap_entry(CERTCertificate* cert, LDAP* ld, const char* base,
                             LDAPMessage** result) noexcept {
  Mapping mapping(cert, ld);
  const int code = mapping.find_entry(base);
  *result = code == LDAPU_SUCCESS ? mapping.release_result() : nullptr;
  return code;
}

int ldapu_cert_to_user(CERTCertificate* cert, LDAP* ld, const char* base, LDAPMessage** result,
                       char** uid) noexcept {
  Mapping mapping(cert, ld);
  CString found_uid;
  int code = mapping.find_entry(base);
  if (code == LDAPU_SUCCESS) code = mapping.read_uid(found_uid);
  *result = code == LDAPU_SUCCESS ? mapping.release_result() : nullptr;
  *uid = found_uid.release();
  return code;
}
