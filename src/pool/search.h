// The library's own requests on a pool, which may be a daemon's. The pool's credentials are for the servers
// that it was made for: a referral to any other server is followed anonymously, for otherwise whoever may add
// a referral under the searched tree could collect them.
#pragma once

#include <drovane/ldap_pool.h>

#include "ldap/handles.h"

namespace drovane::pool {

// LdPool_Search_S() with an owner for the result.
int search(LdPoolCtx* pool, const char* base, int scope, const char* filter, const char* const* attributes,
           ldap::LdapResult& result, bool names_only = false);

// LdPool_Modify_S().
int modify(LdPoolCtx* pool, const char* dn, LDAPMod** changes);

}  // namespace drovane::pool
