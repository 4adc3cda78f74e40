/* From a certificate to its directory entry, by the rules of <drovane/certmap_rules.h> and through the table
 * of <drovane/ldapu_table.h>. Results are those of <drovane/ldapu.h>. Several threads may map at once as far
 * as the table's functions allow it. Nothing here checks that the certificate is valid or its issuer trusted.
 */
#ifndef DROVANE_CERTMAP_H
#define DROVANE_CERTMAP_H

#include <drovane/api.h>
#include <drovane/certmap_rules.h>
#include <drovane/ldapu_cert.h>
#include <drovane/ldapu_table.h>

DROVANE_BEGIN_DECLS

/* Runs the map and search steps of the issuer's record, or of the default record, and the verify step if the
 * record asks for it. On 0, release `*result` with ldapu_msgfree(); otherwise it is NULL.
 * LDAPU_ERR_NO_ISSUER_IN_CERT when NSS prints no issuer, or one cut short, as it does past 640 characters of
 * a value: which record applies cannot be told then. */
DROVANE_API int ldapu_cert_to_ldap_entry(CERTCertificate *cert, LDAP *ld, const char *base,
                                         LDAPMessage **result) DROVANE_NOEXCEPT;

/* The same, insisting on exactly one entry, and with a copy of its first uid, to be released with free().
 * LDAPU_ERR_MISSING_UID when it has none, or one with a NUL inside. */
DROVANE_API int ldapu_cert_to_user(CERTCertificate *cert, LDAP *ld, const char *base, LDAPMessage **result,
                                   char **uid) DROVANE_NOEXCEPT;

/* Makes mappings fetch `attributes` (NULL-terminated, or NULL) besides "uid" and "userCertificate;binary".
 * LDAPU_ERR_WRONG_ARGUMENTS on a second call and after the first mapping. */
DROVANE_API int ldapu_ldapattrs_init(const char **attributes) DROVANE_NOEXCEPT;

/* The built-in map step: the DN and the filter from the subject's attributes that the record names; without a
 * record, the whole subject as the DN.
 *   LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND  the subject has none of the DN components, or of the filter components
 *   LDAPU_ERR_MALFORMED_SUBJECT_DN    a directory would read the DN as another name; without a record also
 * when NSS printed the subject cut short, or holds a value that NSS cannot read LDAPU_FAILED a value that NSS
 * cannot read, or a DN or filter of more than 1023 characters */
DROVANE_API int ldapu_cert_mapfn_default(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record, char **dn,
                                         char **filter) DROVANE_NOEXCEPT;

/* The built-in search step. Until one finds something, it tries: the entry under `base` whose "CmapLdapAttr"
 * attribute is the subject; the entry at `dn`; `filter` under `dn`, or under `base` without a DN.
 * LDAPU_ERR_MAPPED_ENTRY_NOT_FOUND when nothing matches, LDAP_NO_SUCH_OBJECT when `dn` does not exist,
 * LDAPU_ERR_INVALID_SUFFIX when `base` does not. With "CmapLdapAttr", an empty subject gives 0 and no result,
 * and LDAPU_ERR_MALFORMED_SUBJECT_DN for one that NSS printed cut short, that holds a value NSS cannot read,
 * or whose text a directory would misread.
 */
DROVANE_API int ldapu_cert_searchfn_default(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record,
                                            const char *base, const char *dn, const char *filter,
                                            const char **attributes, LDAPMessage **result) DROVANE_NOEXCEPT;

/* The built-in verify step: the first entry that holds the very certificate in "userCertificate;binary".
 * Otherwise LDAPU_ERR_CERT_VERIFY_FAILED, or LDAPU_ERR_CERT_VERIFY_NO_CERTS when the last entry holds none.
 */
DROVANE_API int ldapu_cert_verifyfn_default(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record,
                                            LDAPMessage *result, LDAPMessage **entry) DROVANE_NOEXCEPT;

/* The library's functions for a plug-in. Each member is the function of that name behind "ldapu_". */
typedef struct ldapu_vector {
  int (*cert_to_ldap_entry)(CERTCertificate *cert, LDAP *ld, const char *base, LDAPMessage **result);
  int (*set_cert_mapfn)(const char *issuer_dn, ldapu_cert_mapfn hook);
  ldapu_cert_mapfn (*get_cert_mapfn)(const char *issuer_dn);
  int (*set_cert_searchfn)(const char *issuer_dn, ldapu_cert_searchfn hook);
  ldapu_cert_searchfn (*get_cert_searchfn)(const char *issuer_dn);
  int (*set_cert_verifyfn)(const char *issuer_dn, ldapu_cert_verifyfn hook);
  ldapu_cert_verifyfn (*get_cert_verifyfn)(const char *issuer_dn);
  int (*get_cert_subject_dn)(CERTCertificate *cert, char **dn);
  int (*get_cert_issuer_dn)(CERTCertificate *cert, char **dn);
  int (*get_cert_ava_val)(CERTCertificate *cert, int which, const char *attribute, char ***values);
  int (*free_cert_ava_val)(char **values);
  int (*get_cert_der)(CERTCertificate *cert, unsigned char **der, unsigned int *length);
  int (*issuer_certinfo)(const char *issuer_dn, ldapu_certinfo **record);
  int (*certmap_info_attrval)(const ldapu_certinfo *record, const char *name, char **value);
  const char *(*err2string)(int code);
  void (*free_old)(void *block);
  void *(*malloc)(size_t size);
  char *(*strdup)(const char *text);
  void (*free)(void *block);
} ldapu_vector;

extern DROVANE_API const ldapu_vector *const __ldapu_table;

/* A copy of that vector; release it with ldapu_free(). */
DROVANE_API int CertMapDLLInitFn(ldapu_vector **vector) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
