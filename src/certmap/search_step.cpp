// The built-in search step: the entries that a certificate may belong to.
#include <drovane/certmap.h>

#include "base/ldap_escape.h"
#include "base/text.h"
#include "certmap/certificate_name.h"
#include "certmap/search_result.h"
#include "certmap/string_table.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

class CandidateSearch {
 public:
  CandidateSearch(SearchResult& result, const char* base, const char** attributes)
      : result_(result), base_(base), attributes_(attributes) {}

  int by_subject_attribute(CERTCertificate* cert, const char* attribute, const char* dn, const char* filter) {
    if (rdns_of(cert->subject).empty()) return LDAPU_SUCCESS;
    CString subject;
    if (const int code = subject_dn_for_directory(cert, subject)) return code;

    const std::string holds_subject = concat(attribute, '=', escape_filter_value(subject.get()));
    const int code = result_.find(base_, LDAP_SCOPE_SUBTREE, holds_subject.c_str(), attributes_);
    if (found_entries(code)) return code;
    result_.reset();
    return is_null_or_empty(dn) ? under_base(code, filter) : at_dn(dn, filter);
  }

  int by_mapping(const char* dn, const char* filter) {
    if (!is_null_or_empty(dn)) return at_dn(dn, filter);
    return under_base(LDAPU_FAILED, is_null_or_empty(filter) ? kEveryEntry : filter);
  }

 private:
  int at_dn(const char* dn, const char* filter) {
    return widen(result_.find(dn, LDAP_SCOPE_BASE, filter, attributes_), dn, filter);
  }

  int under_base(int code_so_far, const char* filter) {
    const int code = widen(code_so_far, base_, filter);
    return code == LDAP_NO_SUCH_OBJECT ? LDAPU_ERR_INVALID_SUFFIX : code;
  }

  // When nothing has been found so far, tries the filter on the whole subtree and fetches every attribute.
  int widen(int code, const char* subtree, const char* filter) {
    if (filter && (code == LDAPU_FAILED || code == LDAP_NO_SUCH_OBJECT)) {
      code = result_.find(subtree, LDAP_SCOPE_SUBTREE, filter, nullptr);
    }
    return code == LDAPU_FAILED ? LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND : code;
  }

  SearchResult& result_;
  const char* base_;
  const char** attributes_;
};

}  // namespace

int ldapu_cert_searchfn_default(CERTCertificate* cert, LDAP* ld, ldapu_certinfo* record, const char* base,
                                const char* dn, const char* filter, const char** attributes,
                                LDAPMessage** result) noexcept {
  SearchResult found(ld);
  CandidateSearch search(found, base, attributes);
  const char* attribute = record ? record->search_attribute : nullptr;
  const int code =
      attribute ? search.by_subject_attribute(cert, attribute, dn, filter) : search.by_mapping(dn, filter);
  *result = found.release();
  return code;
}
