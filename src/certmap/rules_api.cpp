#include "base/text.h"
#include "certmap/fetched_attributes.h"
#include "certmap/rules.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

template <typename Hook>
int set_hook(const char* issuer_dn, Hook ldapu_certinfo::*member, Hook hook) {
  ldapu_certinfo* record = rules().find(issuer_dn);
  if (!record) return LDAPU_FAILED;
  record->*member = hook;
  return LDAPU_SUCCESS;
}

}  // namespace

int ldapu_certmap_init(const char* path, const char* library_name, ldapu_list** issuers,
                       ldapu_certinfo** default_record) noexcept {
  rules().clear();
  rules().set_library_name(or_empty(library_name));
  const int code = rules().load(path);
  *issuers = code == LDAPU_SUCCESS ? &rules().issuers() : nullptr;
  *default_record = code == LDAPU_SUCCESS ? rules().default_record() : nullptr;
  return code;
}

int certmap_read_certconfig_file(const char* path) noexcept { return rules().load(path); }

int certmap_read_default_certinfo(const char* path) noexcept { return rules().load_default(path); }

void ldaputil_exit() noexcept {
  rules().clear();
  reset_fetched_attributes();
}

int ldapu_issuer_certinfo(const char* issuer_dn, ldapu_certinfo** record) noexcept {
  *record = rules().find(issuer_dn);
  return *record ? LDAPU_SUCCESS : LDAPU_FAILED;
}

int ldapu_set_cert_mapfn(const char* issuer_dn, ldapu_cert_mapfn hook) noexcept {
  return set_hook(issuer_dn, &ldapu_certinfo::mapfn, hook);
}

int ldapu_set_cert_searchfn(const char* issuer_dn, ldapu_cert_searchfn hook) noexcept {
  return set_hook(issuer_dn, &ldapu_certinfo::searchfn, hook);
}

int ldapu_set_cert_verifyfn(const char* issuer_dn, ldapu_cert_verifyfn hook) noexcept {
  return set_hook(issuer_dn, &ldapu_certinfo::verifyfn, hook);
}

ldapu_cert_mapfn ldapu_get_cert_mapfn(const char* issuer_dn) noexcept {
  return rules().map_step(rules().find(issuer_dn));
}

ldapu_cert_searchfn ldapu_get_cert_searchfn(const char* issuer_dn) noexcept {
  return rules().search_step(rules().find(issuer_dn));
}

ldapu_cert_verifyfn ldapu_get_cert_verifyfn(const char* issuer_dn) noexcept {
  return rules().verify_step(rules().find(issuer_dn));
}

int ldapu_certinfo_modify(const char* name, const char* issuer_dn, const ldapu_list* properties) noexcept {
  const bool consistent = is_null_or_empty(name) ? !issuer_dn : !is_null_or_empty(issuer_dn);
  return consistent ? rules().modify(name, issuer_dn, properties) : LDAPU_ERR_WRONG_ARGUMENTS;
}

int ldapu_certinfo_delete(const char* issuer_dn) noexcept {
  return is_null_or_empty(issuer_dn) ? LDAPU_ERR_WRONG_ARGUMENTS : rules().remove(issuer_dn);
}

void ldapu_certinfo_free(ldapu_certinfo* record) noexcept {
  rules().disown(record);
  free_record(record);
}

void ldapu_certmap_listinfo_free(ldapu_list* records) noexcept {
  rules().disown(records);
  ldapu_list_free<ldapu_certinfo, free_record>(records);
}
