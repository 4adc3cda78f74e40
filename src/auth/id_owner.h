// Whether an id that was derived from an entry found otherwise (by a certificate, by its DN) is that entry's.
#pragma once

#include <drovane/domain_map.h>
#include <drovane/ldap_pool.h>

#include <optional>
#include <string_view>

#include "auth/refusal.h"

namespace drovane::auth {

// Where the users of the default domain are when the map does not know it, and the domain itself.
struct DefaultDomain {
  const char* base_dn;  // null when none is configured
  const char* name;     // null when none is configured
};

// None when `id`, looked up as a login would be (in the domain after its last at sign, by the domain's
// filter or the site's), finds no entry or only the one at `dn`. Another entry or several make the entry one
// without an id of its own (VERIFYPASS_NO_UID); a directory that cannot tell refuses with its code. A null
// `map` stands for the process's.
std::optional<Refusal> check_id_owner(DomainMap* map, LdPoolCtx* pool, const DefaultDomain& default_domain,
                                      std::string_view id, std::string_view dn);

}  // namespace drovane::auth
