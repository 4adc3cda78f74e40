#pragma once

#include "auth/user_record.h"

namespace drovane::auth {

// The user's record when the user may log in. `domain` is that of check_authpolicy().
Outcome<UserAttrs> admit(const verifypass_req& request, const UserEntry& entry, const char* domain);

// Whether a look-up of a user of `named_domain` (null for none) may give `record`. An entry outside all
// domains has its bare uid for its id, as a user of the default domain has, so only a look-up there may
// reach it.
bool may_reach(const char* named_domain, const userattrs& record);

}  // namespace drovane::auth
