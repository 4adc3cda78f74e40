// The user id that belongs to an entry's uid, which is the same on every road of logging in.
//
// A uid that cannot stand for its entry alone gives no id, and the entry is refused as one without a uid: an
// empty one; one that holds a control character (which would split or forge a protocol or log line) or
// begins or ends with a blank (which would give the login "carl" the id "carl "); one that makes an id too
// long for kUserIdCapacity with its NUL; a bare uid that holds a separator, since that reads as the id or the
// login of a user of a hosted domain; and a hosted uid that holds its domain's separator but is not followed
// there by that domain, since "dan+evil" and "dan+plus.net" would both become "dan@plus.net".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/domain.h"

namespace drovane::domain {

// The room for a user id with its NUL: AUTH_CANON_SZ, that of an authentication state's.
inline constexpr size_t kUserIdCapacity = 128;

// Those that a bare uid must not hold. With a domain map an id that holds an at sign names a hosted domain,
// and so does a login that holds one of `login_separators`.
std::string bare_id_separators(bool has_domain_map, std::string_view login_separators);

// The values of the entry's uid. None when one of them holds a NUL, which would cut the domain off the id.
std::vector<std::string> uids_of(LDAPMessage* entry);

// The uid that gives an entry with `uids` its id. Of several, only the one that `named` names (the local part
// of the login that found the entry, or the uid that was searched), without regard to case, in `domain`,
// which is null for none: an entry found otherwise has no one uid, and gets no id. Null for none.
const std::string* chosen_uid(std::span<const std::string> uids, std::optional<std::string_view> named,
                              const Domain* domain);

// Without regard to case. A null `default_domain` is no domain's name.
bool is_default_domain(std::string_view domain, const char* default_domain);

// The uid itself, for a user outside the hosted domains. `separators` are those of bare_id_separators().
std::optional<std::string> bare_user_id(std::string_view uid, std::string_view separators);

// `uid` without its domain's separator and the domain after it, an at sign and `domain_name`. `domain` is
// null when the map does not know the domain, which then has no separator; a separator that cannot be read
// gives no id, since taking it for none would give "b+x.org" of x.org the id of "b".
std::optional<std::string> hosted_user_id(std::string_view uid, std::string_view domain_name,
                                          const Domain* domain);

// The bare id without a domain and in the default domain, else the hosted form. With a null `default_domain`
// every domain's users get the hosted form.
std::optional<std::string> user_id(std::string_view uid, const Domain* domain, const char* default_domain,
                                   std::string_view separators);

}  // namespace drovane::domain
