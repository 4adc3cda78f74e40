// Whether an id that was derived from an entry found otherwise (by a certificate, by its DN) is that entry's.
#pragma once

#include <drovane/domain_map.h>
#include <drovane/ldap_pool.h>

#include <optional>
#include <string>
#include <string_view>

#include "auth/refusal.h"

namespace drovane::auth {

// How a road of logging in searches for a login, where its domain does not say.
struct LoginSearch {
  const char* default_base_dn;  // of the default domain when the map does not know it; null for none
  const char* default_domain;   // null when none is configured
  std::string site_filter;      // the template when the domain has none
};

// The site's search for the logins of verifypass(), whose ids the certificate glue gives too.
LoginSearch verification_login_search(const char* default_base_dn, const char* default_domain);

// None when `id`, looked up as a login would be (in the domain after its last at sign, by the domain's
// filter or the site's), finds no entry or only the one at `dn`. Another entry or several make the entry one
// without an id of its own (VERIFYPASS_NO_UID); a directory that cannot tell refuses with its code. A null
// `map` stands for the process's.
std::optional<Refusal> check_id_owner(DomainMap* map, LdPoolCtx* pool, const LoginSearch& search,
                                      std::string_view id, std::string_view dn);

}  // namespace drovane::auth
