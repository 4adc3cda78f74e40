#include <drovane/certmap.h>

namespace {

constexpr ldapu_vector __ldapu_vector = {
    .cert_to_ldap_entry = ldapu_cert_to_ldap_entry,
    .set_cert_mapfn = ldapu_set_cert_mapfn,
    .get_cert_mapfn = ldapu_get_cert_mapfn,
    .set_cert_searchfn = ldapu_set_cert_searchfn,
    .get_cert_searchfn = ldapu_get_cert_searchfn,
    .set_cert_verifyfn = ldapu_set_cert_verifyfn,
    .get_cert_verifyfn = ldapu_get_cert_verifyfn,
    .get_cert_subject_dn = ldapu_get_cert_subject_dn,
    .get_cert_issuer_dn = ldapu_get_cert_issuer_dn,
    .get_cert_ava_val = ldapu_get_cert_ava_val,
    .free_cert_ava_val = ldapu_free_cert_ava_val,
    .get_cert_der = ldapu_get_cert_der,
    .issuer_certinfo = ldapu_issuer_certinfo,
    .certmap_info_attrval = ldapu_certmap_info_attrval,
    .err2string = ldapu_err2string,
    .free_old = ldapu_free_old,
    .malloc = ldapu_malloc,
    .strdup = ldapu_strdup,
    .free = ldapu_free,
};

}  // namespace

const ldapu_vector* const __ldapu_table = &__ldapu_vector;

int CertMapDLLInitFn(ldapu_vector** vector) noexcept {
  *vector = static_cast<ldapu_vector*>(ldapu_malloc(sizeof(ldapu_vector)));
  if (!*vector) return LDAPU_ERR_OUT_OF_MEMORY;
  **vector = __ldapu_vector;
  return LDAPU_SUCCESS;
}
