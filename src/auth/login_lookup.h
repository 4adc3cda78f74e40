// From a login to a user whom the policy admits.
#pragma once

#include <string_view>

#include "auth/user_record.h"
#include "ldap/handles.h"

namespace drovane::auth {

struct FoundUser {
  UserEntry entry;
  UserAttrs record;
  ldap::LdapResult result;  // with the entry as the directory sent it
};

Outcome<FoundUser> verifypass_ldap_lookup(std::string_view login, const verifypass_req& request,
                                          const char* const* attributes, PRLanguageCode language);

}  // namespace drovane::auth
