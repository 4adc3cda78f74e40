/* Finding users and groups, and testing membership and passwords, through the table of
 * <drovane/ldapu_table.h>. Results are those of <drovane/ldapu.h>. Several threads may call at once as far as
 * the table's functions allow it.
 *
 * Every uid, cn and DN is escaped before it enters a filter; a `filter` argument is taken as it is. A filter
 * from the string table that would exceed 1023 characters gives LDAPU_ERR_WRONG_ARGUMENTS without a search.
 */
#ifndef DROVANE_LDAPU_LOOKUP_H
#define DROVANE_LDAPU_LOOKUP_H

#include <certt.h>
#include <drovane/api.h>
#include <drovane/ldapu.h>
#include <drovane/ldapu_table.h>

DROVANE_BEGIN_DECLS

/* Searches for exactly one entry: 0, LDAPU_FAILED for none, LDAPU_ERR_MULTIPLE_MATCHES for several, or an
 * LDAP code. A NULL `base` is the root, and a NULL or empty `filter` is LDAPU_STR_FILTER_DEFAULT. Whatever
 * the outcome, release a `*result` that is not NULL with ldapu_msgfree(). */
DROVANE_API int ldapu_find(LDAP *ld, const char *base, int scope, const char *filter, const char **attributes,
                           int attributes_only, LDAPMessage **result) DROVANE_NOEXCEPT;

/* The same for the user with a uid, or the group with a cn, anywhere under `base`. The shorter forms fetch
 * all attributes. */
DROVANE_API int ldapu_find_uid_attrs(LDAP *ld, const char *uid, const char *base, const char **attributes,
                                     int attributes_only, LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_find_uid(LDAP *ld, const char *uid, const char *base,
                               LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_find_group_attrs(LDAP *ld, const char *cn, const char *base, const char **attributes,
                                       int attributes_only, LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_find_group(LDAP *ld, const char *cn, const char *base,
                                 LDAPMessage **result) DROVANE_NOEXCEPT;

/* Only that entry's DN, NULL after a failure. Release it with ldapu_memfree(). */
DROVANE_API int ldapu_find_userdn(LDAP *ld, const char *uid, const char *base, char **dn) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_find_groupdn(LDAP *ld, const char *cn, const char *base, char **dn) DROVANE_NOEXCEPT;

/* How deep groups may be nested. */
enum { LDAPU_MAX_GROUP_DEPTH = 30 };

/* 0 when the user is a member of the group, directly or through groups under `base`; LDAPU_FAILED when not;
 * LDAPU_ERR_CIRCULAR_GROUPS when the walk up from the user, counted from `depth`, reaches
 * LDAPU_MAX_GROUP_DEPTH first. The other forms start at depth 0, and fail as ldapu_find() does when a uid or
 * a cn does not name one entry. */
DROVANE_API int ldapu_auth_udn_gdn_recurse(LDAP *ld, const char *user_dn, const char *group_dn,
                                           const char *base, int depth) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_userdn_groupdn(LDAP *ld, const char *user_dn, const char *group_dn,
                                          const char *base) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_uid_groupdn(LDAP *ld, const char *uid, const char *group_dn,
                                       const char *base) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_uid_groupid(LDAP *ld, const char *uid, const char *group_cn,
                                       const char *base) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_userdn_groupid(LDAP *ld, const char *user_dn, const char *group_cn,
                                          const char *base) DROVANE_NOEXCEPT;

/* Is shown a group's entry with its cn. LDAPU_FAILED asks for the next group. */
typedef int (*ldapu_group_compare_fn)(LDAP *ld, LDAPMessage *group, void *argument);

/* Shows `compare` the groups under `base` that hold one of `user_dns` or describe `cert` (either may be
 * NULL), then the groups that hold those, up to `depth` levels further. Returns its first answer other than
 * LDAPU_FAILED. Without one the result is LDAPU_FAILED, and the DNs of the groups whose holders were not
 * looked for are appended to `pending` (unless NULL). A search that fails counts as finding no group. */
DROVANE_API int ldapu_auth_usercert_groups(LDAP *ld, const char *base, const ldapu_DNList *user_dns,
                                           CERTCertificate *cert, void *argument,
                                           ldapu_group_compare_fn compare, int depth,
                                           ldapu_DNList *pending) DROVANE_NOEXCEPT;

/* 0 when the cn, which is not terminated, is a wanted one; LDAPU_FAILED when not; anything else ends the
 * search and is its result. */
typedef int (*ldapu_groupid_test_fn)(void *argument, const char *cn, size_t length);

/* That walk, for a group with a cn that `test` wants and that no other group under `base` has. On 0,
 * `*group_cn` (unless `group_cn` is NULL) is a copy of the cn, to be released with free(); otherwise NULL. */
DROVANE_API int ldapu_auth_usercert_groupids(LDAP *ld, const char *user_dn, CERTCertificate *cert,
                                             void *argument, ldapu_groupid_test_fn test, const char *base,
                                             char **group_cn) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_userdn_groupids(LDAP *ld, const char *user_dn, void *argument,
                                           ldapu_groupid_test_fn test, const char *base,
                                           char **group_cn) DROVANE_NOEXCEPT;

/* Whether the user's entry satisfies `filter`, with the results of ldapu_find(). */
DROVANE_API int ldapu_auth_userdn_attrfilter(LDAP *ld, const char *user_dn,
                                             const char *filter) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_uid_attrfilter(LDAP *ld, const char *uid, const char *filter,
                                          const char *base) DROVANE_NOEXCEPT;

/* Binds `ld` as the user and returns the LDAP code. The bind bypasses the table, so `ld` must be a connection
 * of the LDAP client library. An empty password or DN gives LDAP_INVALID_CREDENTIALS without a bind. */
DROVANE_API int ldapu_auth_userdn_password(LDAP *ld, const char *user_dn,
                                           const char *password) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_auth_uid_password(LDAP *ld, const char *uid, const char *password,
                                        const char *base) DROVANE_NOEXCEPT;

/* The string table. Every "%s" in a filter stands for the one value named here; nothing else is a conversion.
 * Certificate mapping does not read the two attribute names. */
enum {
  LDAPU_STR_FILTER_DEFAULT = 0,
  LDAPU_STR_FILTER_USER = 1,         /* the uid */
  LDAPU_STR_FILTER_GROUP = 2,        /* the cn */
  LDAPU_STR_FILTER_MEMBER = 3,       /* the member's DN */
  LDAPU_STR_FILTER_MEMBER_GROUP = 4, /* the filter made from LDAPU_STR_FILTER_MEMBER */
  LDAPU_STR_ATTR_USER = 5,
  LDAPU_STR_ATTR_CERT = 6,
  LDAPU_STR_COUNT = 7
};

/* Stores a copy of `text`, while no other thread uses these look-ups. LDAPU_ERR_INVALID_STRING for NULL or an
 * empty text, LDAPU_ERR_INVALID_STRING_INDEX for an index outside the table. */
DROVANE_API int ldapu_string_set(int index, const char *text) DROVANE_NOEXCEPT;
/* The text lasts as long as the process. NULL for an index outside the table. */
DROVANE_API const char *ldapu_string_get(int index) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
