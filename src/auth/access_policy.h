#pragma once

#include "auth/user_record.h"

namespace drovane::auth {

// The user's record when the user may log in. `domain` is that of check_authpolicy().
Outcome<UserAttrs> admit(const verifypass_req& request, const UserEntry& entry, const char* domain);

}  // namespace drovane::auth
