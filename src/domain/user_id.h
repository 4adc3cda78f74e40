// The user id that belongs to an entry's uid, which is the same on every road of logging in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/domain.h"

namespace drovane::domain {

// The entry's first uid. None also for one that holds a NUL, which would cut the domain off the user id.
std::optional<std::string> uid_of(LDAPMessage* entry);

// Without regard to case. A null `default_domain` is no domain's name.
bool is_default_domain(std::string_view domain, const char* default_domain);

// `uid` up to its last `separator`, an at sign and `domain`.
std::string hosted_user_id(std::string_view uid, std::string_view domain, std::optional<char> separator);

// The uid itself without a domain and in the default domain, else the hosted form. With a null
// `default_domain` every domain's users get the hosted form.
std::string user_id(std::string_view uid, const Domain* domain, const char* default_domain);

}  // namespace drovane::domain
