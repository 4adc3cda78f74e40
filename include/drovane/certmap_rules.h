/* The rules that say, for each issuer, how a certificate leads to a directory entry. docs/file-formats.md
 * describes their file. Results are those of <drovane/ldapu.h>.
 *
 * The process has one set of rules. Any number of threads may read it, but whatever loads, edits or releases
 * rules or sets a hook must run alone. */
#ifndef DROVANE_CERTMAP_RULES_H
#define DROVANE_CERTMAP_RULES_H

#include <certt.h>
#include <drovane/api.h>
#include <drovane/ldap_codes.h>
#include <drovane/ldapu.h>

DROVANE_BEGIN_DECLS

typedef struct ldapu_certinfo ldapu_certinfo;

/* The three steps of a mapping. `record` is NULL when neither the issuer nor the default has one.
 *
 * The map step gives an entry's DN and a filter, each NULL or from ldapu_malloc(); its caller releases both,
 * also after a failure. */
typedef int (*ldapu_cert_mapfn)(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record, char **dn,
                                char **filter);

/* The search step gives 0 for one entry and LDAPU_ERR_MULTIPLE_MATCHES for several. Its caller releases a
 * `*result` that is not NULL, whatever the outcome. */
typedef int (*ldapu_cert_searchfn)(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record, const char *base,
                                   const char *dn, const char *filter, const char **attributes,
                                   LDAPMessage **result);

/* The verify step gives 0 and the entry of `result` that the certificate belongs to. */
typedef int (*ldapu_cert_verifyfn)(CERTCertificate *cert, LDAP *ld, ldapu_certinfo *record,
                                   LDAPMessage *result, LDAPMessage **entry);

/* A plug-in's "InitFn", called whenever its record is loaded or edited. It normally sets hooks for
 * `issuer_dn`. A result other than 0 fails the load. */
typedef int (*ldapu_cert_initfn)(ldapu_certinfo *record, const char *name, const char *issuer_dn,
                                 const char *library_name);

typedef struct ldapu_attrpair {
  SECOidTag tag;        /* SEC_OID_UNKNOWN for a name that certmap_name_to_secoid() does not know */
  char *ldap_attribute; /* NULL: the standard name */
} ldapu_attrpair;

/* "DNComps" or "FilterComps", parsed. */
typedef struct ldapu_attrmap {
  ldapu_attrpair *pairs;
  int count;
  int present; /* 1 when the record has the property, even an empty one */
} ldapu_attrmap;

/* One issuer's rules. Callers only read it. */
struct ldapu_certinfo {
  char *name;
  char *issuer_dn;        /* normalised if it came from a file; NULL only in the default record */
  ldapu_list *properties; /* of ldapu_propval, in file order */
  ldapu_cert_mapfn mapfn;
  ldapu_cert_verifyfn verifyfn;
  ldapu_cert_searchfn searchfn;
  ldapu_attrmap dn_components;
  ldapu_attrmap filter_components;
  int verify_cert;
  char *search_attribute; /* "CmapLdapAttr", or NULL */
  char *issuer_spelling;  /* the file's text for `issuer_dn` if normalising again would change it; or NULL */
};

/* Releases any earlier rules and loads the file at `path`. `library_name`, which may be NULL, is handed to
 * each plug-in. On 0, `*issuers` lists every ldapu_certinfo but the default, and `*default_record` is NULL
 * when the file has none; both stay the library's. After a failure both are NULL. */
DROVANE_API int ldapu_certmap_init(const char *path, const char *library_name, ldapu_list **issuers,
                                   ldapu_certinfo **default_record) DROVANE_NOEXCEPT;

/* Adds a file's records to the rules. The first error ends the load and leaves the records registered so far.
 */
DROVANE_API int certmap_read_certconfig_file(const char *path) DROVANE_NOEXCEPT;

/* Makes the file's first block named exactly "default" the default record, without acting on its properties.
 * LDAPU_ERR_DBNAME_IS_MISSING when there is none. */
DROVANE_API int certmap_read_default_certinfo(const char *path) DROVANE_NOEXCEPT;

/* Releases the rules and the attribute list of ldapu_ldapattrs_init(). Plug-ins stay loaded. */
DROVANE_API void ldaputil_exit(void) DROVANE_NOEXCEPT;

/* The first record whose issuer DN is the normalised `issuer_dn`, in any letter case. NULL, "" and "default"
 * ask for the default record. LDAPU_FAILED, and NULL, when there is none. */
DROVANE_API int ldapu_issuer_certinfo(const char *issuer_dn, ldapu_certinfo **record) DROVANE_NOEXCEPT;

/* A copy of the value of the record's first property of that name, in any letter case, or NULL when it has
 * none; release it with ldapu_free(). LDAPU_FAILED, and NULL, without such a property. */
DROVANE_API int ldapu_certmap_info_attrval(const ldapu_certinfo *record, const char *name,
                                           char **value) DROVANE_NOEXCEPT;

/* Store a hook in the record that ldapu_issuer_certinfo() finds, or fail as it does. */
DROVANE_API int ldapu_set_cert_mapfn(const char *issuer_dn, ldapu_cert_mapfn hook) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_set_cert_searchfn(const char *issuer_dn, ldapu_cert_searchfn hook) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_set_cert_verifyfn(const char *issuer_dn, ldapu_cert_verifyfn hook) DROVANE_NOEXCEPT;

/* The issuer's hook, else the default record's, else the built-in step of <drovane/certmap.h>. */
DROVANE_API ldapu_cert_mapfn ldapu_get_cert_mapfn(const char *issuer_dn) DROVANE_NOEXCEPT;
DROVANE_API ldapu_cert_searchfn ldapu_get_cert_searchfn(const char *issuer_dn) DROVANE_NOEXCEPT;
DROVANE_API ldapu_cert_verifyfn ldapu_get_cert_verifyfn(const char *issuer_dn) DROVANE_NOEXCEPT;

/* Gives the record that ldapu_issuer_certinfo() finds a copy of `properties` (ldapu_propval; NULL: none) and
 * acts on them as a load does; its name and hooks stay. Without such a record one is made, with `issuer_dn`
 * as it is: unless that is in normal form, look-ups find the record only once it has been saved and loaded,
 * and until then a further edit must spell the DN the same way.
 *
 * An empty `name` with a NULL `issuer_dn` means the default record; otherwise neither may be empty
 * (LDAPU_ERR_WRONG_ARGUMENTS). A failed edit is undone, except for hooks that its plug-in has set. */
DROVANE_API int ldapu_certinfo_modify(const char *name, const char *issuer_dn,
                                      const ldapu_list *properties) DROVANE_NOEXCEPT;

/* Takes the first record whose stored issuer DN is `issuer_dn`, in any letter case, out of the rules; never
 * the default. It is then the caller's, to release with ldapu_certinfo_free(). LDAPU_ERR_CERTMAP_INFO_MISSING
 * when there is none, LDAPU_ERR_WRONG_ARGUMENTS for an empty DN. */
DROVANE_API int ldapu_certinfo_delete(const char *issuer_dn) DROVANE_NOEXCEPT;

/* Writes the comments that `old_path` begins with, and the rules, to `temporary_path` and renames that to
 * `path`. A failure leaves `path` as it was:
 *   LDAPU_ERR_CANNOT_OPEN_FILE  the old file cannot be read or the temporary one made
 *   LDAPU_ERR_RENAME_FAILED     writing or renaming failed
 *   LDAPU_ERR_WRONG_ARGUMENTS   the file would not load to the same rules: a line end in a name or DN,
 *                               a blank in a name, a line of more than 1023 characters */
DROVANE_API int ldapu_certinfo_save(const char *path, const char *old_path,
                                    const char *temporary_path) DROVANE_NOEXCEPT;

/* Release a record, or a list with its records. What is still part of the rules leaves them. Both accept
 * NULL. */
DROVANE_API void ldapu_certinfo_free(ldapu_certinfo *record) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_certmap_listinfo_free(ldapu_list *records) DROVANE_NOEXCEPT;

/* Describes the rules on the standard error. LDAPU_ERR_WRONG_ARGUMENTS, and no output, without a default
 * record. */
DROVANE_API int ldapu_certmap_conf_print(void) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
