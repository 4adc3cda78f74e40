/*
 * C functions that hand out parts of a certificate: its two names as text, its DER bytes and the
 * values of one name attribute. The caller receives copies through output pointers and learns of
 * failure from the result code. A null certificate is accepted throughout and counts as a failure.
 */
#include <drovane/ldapu_cert.h>

#include <algorithm>
#include <vector>

#include "certmap/certificate_name.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

bool copy_name_text(CERTName* name, char** dn) {
  // NSS allocated this text, so it goes back through PORT_Free, and the caller gets a copy.
  const NssString text(name ? CERT_NameToAscii(name) : nullptr);
  *dn = copy_string_or_null(text.get()).release();
  return text != nullptr;
}

std::string_view der_of(const CERTCertificate* cert) {
  if (!cert) return {};
  return {reinterpret_cast<const char*>(cert->derCert.data), cert->derCert.len};
}

std::vector<std::string> attribute_values(const CERTName& name, SECOidTag tag) {
  std::vector<std::string> values;
  for (const CERTRDN* rdn : rdns_of(name)) {
    const auto avas = avas_of(rdn);
    // Takes the first match in each RDN; if its value can't be read, that RDN adds nothing.
    const auto ava = std::ranges::find(avas, tag, attribute_tag);
    if (ava == avas.end()) continue;
    if (auto text = value_text(**ava)) values.push_back(std::move(*text));
  }
  return values;
}

}  // namespace

int ldapu_get_cert_subject_dn(CERTCertificate* cert, char** dn) noexcept {
  return copy_name_text(cert ? &cert->subject : nullptr, dn) ? LDAPU_SUCCESS
                                                             : LDAPU_ERR_EXTRACT_SUBJECT_FAILED;
}

int ldapu_get_cert_issuer_dn(CERTCertificate* cert, char** dn) noexcept {
  return copy_name_text(cert ? &cert->issuer : nullptr, dn) ? LDAPU_SUCCESS : LDAPU_ERR_EXTRACT_ISSUER_FAILED;
}

int ldapu_get_cert_der(CERTCertificate* cert, unsigned char** der, unsigned int* length) noexcept {
  const std::string_view bytes = der_of(cert);
  *der = bytes.empty() ? nullptr : reinterpret_cast<unsigned char*>(copy_string(bytes).release());
  *length = static_cast<unsigned int>(bytes.size());
  return bytes.empty() ? LDAPU_ERR_EXTRACT_DER_FAILED : LDAPU_SUCCESS;
}

int ldapu_binary_cmp_certs(CERTCertificate* cert, const void* der, size_t length) noexcept {
  // Without the length test, a null certificate and an empty `der` would compare equal.
  const bool same = length > 0 && der_of(cert) == std::string_view(static_cast<const char*>(der), length);
  return same ? LDAPU_SUCCESS : LDAPU_ERR_CERT_VERIFY_FAILED;
}

int ldapu_get_cert_ava_val(CERTCertificate* cert, int which, const char* attribute, char*** values) noexcept {
  *values = nullptr;
  const SECOidTag tag = certmap_name_to_secoid(attribute);
  // attribute_tag() also gives SEC_OID_UNKNOWN for types that NSS doesn't know, so a search for
  // that tag would match them.
  if (!cert || tag == SEC_OID_UNKNOWN || (which != LDAPU_SUBJECT_DN && which != LDAPU_ISSUER_DN)) {
    return LDAPU_ERR_INVALID_ARGUMENT;
  }
  const auto found = attribute_values(which == LDAPU_SUBJECT_DN ? cert->subject : cert->issuer, tag);
  // Kept apart from a bad argument: the name simply has no readable value of this kind.
  if (found.empty()) return LDAPU_FAILED;
  *values = copy_string_array(found).release();
  return LDAPU_SUCCESS;
}

int ldapu_free_cert_ava_val(char** values) noexcept {
  free_string_array(values);
  return LDAPU_SUCCESS;
}
