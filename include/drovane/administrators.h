/* Who is an administrator. Any number of threads may ask at once. Each call returns 1 or 0. */
#ifndef DROVANE_ADMINISTRATORS_H
#define DROVANE_ADMINISTRATORS_H

#include <drovane/api.h>
#include <drovane/ldap_pool.h>

DROVANE_BEGIN_DECLS

/* Whether one of the identifiers in the configuration option `option`, which white space separates, names the
 * login by the rules of auth_memberof(). It says nothing about a password. */
DROVANE_API int login_is_site_admin(const char *login, const char *option) DROVANE_NOEXCEPT;

/* The same for the option service.admin.tolbrick.userid. */
DROVANE_API int login_is_siteadmin(const char *login) DROVANE_NOEXCEPT;

/* Whether `dn`, in any letter case, is a uniqueMember of the group store.serviceadmingroupdn. The first call
 * after each configuration refresh reads the group through its `pool`. When that fails it is logged, and
 * nobody is a member until the next refresh. */
DROVANE_API int login_is_QRMadmin(const char *dn, LdPoolCtx *pool) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
