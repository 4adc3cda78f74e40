/* Maps a certificate to the entry whose uid is the subject's common name. */
#include <drovane/certmap.h>
#include <stdio.h>
#include <string.h>

enum { FILTER_SIZE = 256 };

static int map_name_to_uid(CERTCertificate* cert, LDAP* ld, ldapu_certinfo* record, char** dn,
                           char** filter) {
  (void)ld;
  (void)record;
  (void)dn;
  char** names;
  if (__ldapu_table->get_cert_ava_val(cert, LDAPU_SUBJECT_DN, "cn", &names) != LDAPU_SUCCESS) {
    return LDAPU_CERT_MAP_FUNCTION_FAILED;
  }
  *filter = __ldapu_table->malloc(FILTER_SIZE);
  snprintf(*filter, FILTER_SIZE, "uid=%s", names[0]);
  return __ldapu_table->free_cert_ava_val(names);
}

/* Works only for the host that the record's "host" property names. */
int plugin_init(ldapu_certinfo* record, const char* name, const char* issuer_dn, const char* library_name) {
  (void)name;
  ldapu_vector* api;
  int code = CertMapDLLInitFn(&api);
  if (code != LDAPU_SUCCESS) return code;

  char* host;
  api->certmap_info_attrval(record, "host", &host);
  code = host && strcmp(host, library_name) == 0 ? api->set_cert_mapfn(issuer_dn, map_name_to_uid)
                                                 : LDAPU_CERT_MAP_INITFN_FAILED;
  api->free(host);
  api->free(api);
  return code;
}
