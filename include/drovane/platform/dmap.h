/* The domain map: finds the hosted domains of a user directory by name or by DN.
 *
 * A domain is an entry of the class hostedDomain under the map's root; docs/directory-schema.md has the
 * rules. Answers, "no such domain" included, are kept for the refresh time-out in a bounded cache; errors are
 * not. Any number of threads may use a map, and read a domain, at once.
 *
 * Most callers want the simpler <drovane/domain_map.h>. Arguments named `reserved` are 0 or NULL. */
#ifndef DROVANE_PLATFORM_DMAP_H
#define DROVANE_PLATFORM_DMAP_H

#include <drovane/api.h>
#include <drovane/errors.h>
#include <drovane/ldap_pool.h>
#include <stddef.h>

DROVANE_BEGIN_DECLS

typedef struct DomainMap DomainMap;

/* A domain as it was when it was located. It outlives a refresh, and its map. */
typedef struct DmapDomain DmapDomain;

enum {
  DMAP_SCHEMA_1 = 1, /* the domain a.b is the entry dc=a,dc=b under the root */
  DMAP_SCHEMA_2 = 2  /* it is the entry under the root whose associatedDomain is a.b */
};

/* The strings need to last only until the map is made. */
typedef struct DmapParameters {
  int schema_version;  /* default DMAP_SCHEMA_1 */
  int refresh_timeout; /* in seconds; default 900; with 0 nothing is cached */
  LdPoolCtx *pool;     /* not owned; it must outlive the map */

  /* Count only without a pool: the map then makes one of its own. */
  int port;
  const char *host;
  const char *bind_dn;
  const char *bind_credential;

  const char *root; /* the DN under which the domains' entries lie */
} DmapParameters;

/* A record with the defaults, to be filled and handed to dmap_initialize_domain_map(). */
DROVANE_API DmapParameters *dmap_initialize_parameters(void) DROVANE_NOEXCEPT;

/* Releases `parameters` and returns the map, without a request to the directory. NULL for an unknown schema
 * version, a root that is no DN, or neither a pool nor a host. */
DROVANE_API DomainMap *dmap_initialize_domain_map(DmapParameters *parameters,
                                                  void *reserved) DROVANE_NOEXCEPT;

/* No other thread may still use the map. Accepts NULL. */
DROVANE_API void dmap_dispose_domain_map(DomainMap *map, void *reserved) DROVANE_NOEXCEPT;

/* Locate a domain by its name, in any letter case; or the domain with the longest base DN at or above `dn`.
 * `length` is that of the name or DN; one that holds a NUL, also one written \00 in a DN, names no domain.
 *
 * They return 0 and a domain to be released with dmap_release_domain(). Otherwise `*domain` is NULL and the
 * result is DMAP_ENOENT when there is no such domain, DMAP_EPROVISION when the directory's entries are
 * ambiguous or give the domain no name, or an LDAP result code. `code`, unless NULL, receives the result too.
 */
DROVANE_API int dmap_locate_domain(DomainMap *map, const char *name, size_t length, DmapDomain **domain,
                                   void *reserved1, void *reserved2, void *reserved3, void *reserved4,
                                   int *code) DROVANE_NOEXCEPT;
DROVANE_API int dmap_locate_basedn(DomainMap *map, const char *dn, size_t length, DmapDomain **domain,
                                   void *reserved1, void *reserved2, void *reserved3, void *reserved4,
                                   int *code) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void dmap_release_domain(DmapDomain *domain, void *reserved) DROVANE_NOEXCEPT;

/* The DNS name, in lower case, and the base DN. Both belong to the domain. `length`, unless NULL, receives
 * the length of the DN. */
DROVANE_API const char *dmap_get_domain_name(const DmapDomain *domain) DROVANE_NOEXCEPT;
DROVANE_API const char *dmap_get_base_dn(const DmapDomain *domain, size_t *length) DROVANE_NOEXCEPT;

/* Store the NULL-terminated values of an attribute, or NULL when the domain has none, and return 0. The name
 * is matched in any letter case and without a leading "*". Attributes are the same in both schema versions.
 * An attribute with a value that holds a NUL, which the directory may store but no C string can carry, gives
 * NULL and DROVANE_LDAP_DECODING_ERROR: it is there, and a policy must not take it for an absent one.
 *
 * The list of dmap_get_values() belongs to the domain. Release that of dmap_get_values_copy() with
 * dmap_free_values(), which accepts NULL; `count`, unless NULL, receives the number of its values. */
DROVANE_API int dmap_get_values(const DmapDomain *domain, const char *attribute, char ***values,
                                int schema_version, void *reserved) DROVANE_NOEXCEPT;
DROVANE_API int dmap_get_values_copy(const DmapDomain *domain, const char *attribute, char ***values,
                                     size_t *count, int schema_version, void *reserved) DROVANE_NOEXCEPT;
DROVANE_API void dmap_free_values(char **values) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
