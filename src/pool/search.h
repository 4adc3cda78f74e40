#pragma once

#include <drovane/ldap_pool.h>

#include "ldap/handles.h"

namespace drovane::pool {

// LdPool_Search_S() with an owner for the result.
inline int search(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                  const char* const* attributes, ldap::LdapResult& result) {
  LDAPMessage* message = nullptr;
  const int code = LdPool_Search_S(pool, base, scope, filter, attributes, /*attrsonly=*/0, &message);
  result.reset(message);
  return code;
}

}  // namespace drovane::pool
