// The library's own requests on a pool, which may be a daemon's. The pool's credentials are for the servers
// that it was made for: a referral to any other server is followed anonymously, for otherwise whoever may add
// a referral under the searched tree could collect them.
#pragma once

#include <drovane/ldap_pool.h>

#include "ldap/handles.h"

namespace drovane::pool {

// Each request ends within the pool's time limit, or 60 seconds when the pool has none, connects and binds
// to other servers included.
//
// The most entries and references that the servers which referrals name may send one of these searches, so
// that they cannot fill the process's memory; past it the search gives LDAP_SIZELIMIT_EXCEEDED. The pool's
// size limit, when it has one, is the bound instead.
constexpr size_t kReferredEntryLimit = 1000;

// LdPool_Search_S() with an owner for the result.
int search(LdPoolCtx* pool, const char* base, int scope, const char* filter, const char* const* attributes,
           ldap::LdapResult& result, bool names_only = false);

// Reads the entry at `dn` on the pool's own server, following neither a referral nor an alias, so that an
// entry found is the one at `dn`, named as the directory spells it. A referral gives LDAP_REFERRAL.
int read_own_entry(LdPoolCtx* pool, const char* dn, const char* const* attributes, ldap::LdapResult& result);

// LdPool_Modify_S().
int modify(LdPoolCtx* pool, const char* dn, LDAPMod** changes);

}  // namespace drovane::pool
