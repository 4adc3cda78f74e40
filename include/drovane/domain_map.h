/* Questions about hosted domains. Any number of threads may ask at once.
 *
 * A NULL map stands for the process's map, which verifypass_init() makes when hosted domains are on.
 *
 * A look-up stores its code in `*error`, unless that is NULL: 0; DMAP_ENOENT when there is no such domain;
 * DMAP_NO_ANSWER; or, when the domain could not be told, DMAP_EPROVISION or an LDAP result code. A domain
 * without the attribute asked for gives NULL and the code 0; one whose attribute has a value with a NUL gives
 * NULL and DROVANE_LDAP_DECODING_ERROR. */
#ifndef DROVANE_DOMAIN_MAP_H
#define DROVANE_DOMAIN_MAP_H

#include <drovane/api.h>
#include <drovane/platform/dmap.h>

DROVANE_BEGIN_DECLS

/* There is no map, or no domain handle, to ask. */
enum { DMAP_NO_ANSWER = -1 };

/* A map of the schema 1 domains under `root`; NULL when that is no DN. The pool must outlive the map. Release
 * it with domainMap_end(), which accepts NULL. */
DROVANE_API DomainMap *domainMap_init(LdPoolCtx *pool, const char *root) DROVANE_NOEXCEPT;
DROVANE_API void domainMap_end(DomainMap *map) DROVANE_NOEXCEPT;

/* The process's map; NULL when there is none. */
DROVANE_API DomainMap *verifypass_get_dmap(void) DROVANE_NOEXCEPT;

/* The NULL-terminated values of a domain's attribute. Release them with dmap_free_values(). */
DROVANE_API char **domainMap_get_values(DomainMap *map, const char *domain, const char *attribute,
                                        int *error) DROVANE_NOEXCEPT;

/* The base DN of a domain. Release it with free(). */
DROVANE_API char *domainMap_get_namespace(DomainMap *map, const char *domain, int *error) DROVANE_NOEXCEPT;

/* The name of the domain that `dn` belongs to. Release it with free(). */
DROVANE_API char *domainMap_get_domain(DomainMap *map, const char *dn, int *error) DROVANE_NOEXCEPT;

/* A static text for any code of a look-up. Those of 0 and the DMAP_E codes need
 * dmap_InitializePRErrorTable(). */
DROVANE_API const char *domainMap_err2string(int code) DROVANE_NOEXCEPT;

/* Does nothing: a map reads all attributes of a domain. */
DROVANE_API void domainMap_add_attributes(DomainMap *map, const char *const *attributes) DROVANE_NOEXCEPT;

/* Always 0, and `result` is not written: the directory names no domain administrators. */
DROVANE_API int domainMap_is_admin_id(DomainMap *map, const char *userid, const char *domain,
                                      int *result) DROVANE_NOEXCEPT;

/* "dc=a,dc=b," and `suffix` for the name a.b. Empty labels are skipped and the others escaped, so the name
 * may come from a client. NULL for a name without labels. Release the result with free(). */
DROVANE_API char *dns_to_domain_dn(const char *name, const char *suffix) DROVANE_NOEXCEPT;

/* ---- Several questions about one domain ---- */

/* How a query finds its domain. Any other value counts as DMAP_BY_HANDLE. */
enum {
  DMAP_BY_NAME = 4,  /* `key` is a domain's name; what `*handle` held is overwritten */
  DMAP_BY_DN = 5,    /* `key` is a DN; likewise */
  DMAP_BY_HANDLE = 6 /* `*handle` holds the domain, from an earlier query */
};

/* Who owns the answer. Any other value counts as DMAP_MODE_COPY. */
enum {
  /* The domain does. It stays in `*handle` until the caller gives it to dmap_release_domain(). */
  DMAP_MODE_KEEP = 1,
  DMAP_MODE_KEEP_ALIAS = 3,
  /* The caller does, as with the look-ups above. The domain is released and `*handle` set to NULL. */
  DMAP_MODE_COPY = 2
};

DROVANE_API char **verifypass_dmap_get_values(DomainMap *map, int how, const char *key, DmapDomain **handle,
                                              const char *attribute, int mode, int *error) DROVANE_NOEXCEPT;
DROVANE_API char *verifypass_dmap_get_base_dn(DomainMap *map, int how, const char *key, DmapDomain **handle,
                                              int mode, int *error) DROVANE_NOEXCEPT;
DROVANE_API char *verifypass_dmap_get_domain_name(DomainMap *map, int how, const char *key,
                                                  DmapDomain **handle, int mode, int *error) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
