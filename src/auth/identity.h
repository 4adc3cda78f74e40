#pragma once

#include <drovane/auth.h>

#include <string_view>

#include "base/handle.h"

namespace drovane::auth {

using AuthState = Handle<auth_state, auth_freestate>;

// auth_memberof() for an identifier inside a longer text.
int match_identifier(const auth_state* state, std::string_view identifier);

}  // namespace drovane::auth
