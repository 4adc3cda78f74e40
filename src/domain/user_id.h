// The user id that belongs to an entry's uid, which is the same on every road of logging in.
//
// A uid that cannot stand for its entry alone gives no id, and the entry is refused as one without a uid: an
// empty one, one that holds a line end (which would split a protocol or log line), one that makes an id too
// long for kUserIdCapacity with its NUL, and a bare uid that holds a separator, since that reads as the id or
// the login of a user of a hosted domain.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/domain.h"

namespace drovane::domain {

// The room for a user id with its NUL: AUTH_CANON_SZ, that of an authentication state's.
inline constexpr size_t kUserIdCapacity = 128;

// The entry's first uid. None also for one that holds a NUL, which would cut the domain off the user id.
std::optional<std::string> uid_of(LDAPMessage* entry);

// Without regard to case. A null `default_domain` is no domain's name.
bool is_default_domain(std::string_view domain, const char* default_domain);

// The uid itself, for a user outside the hosted domains. `separators` are those that split an id or a login
// into local part and domain where this id is used.
std::optional<std::string> bare_user_id(std::string_view uid, std::string_view separators);

// `uid` up to its last `separator`, an at sign and `domain`.
std::optional<std::string> hosted_user_id(std::string_view uid, std::string_view domain,
                                          std::optional<char> separator);

// The bare id without a domain and in the default domain, else the hosted form. With a null `default_domain`
// every domain's users get the hosted form.
std::optional<std::string> user_id(std::string_view uid, const Domain* domain, const char* default_domain,
                                   std::string_view separators);

}  // namespace drovane::domain
