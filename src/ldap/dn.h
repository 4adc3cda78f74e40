// Distinguished names. To build one, see base/ldap_escape.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovane::ldap {

struct Ava {
  std::string type;
  std::string value;  // without quotes and escapes
};
using Rdn = std::vector<Ava>;
using Dn = std::vector<Rdn>;  // the entry's own name first

// Accepts the older spellings too: blanks around separators, semicolons and quoted values.
std::optional<Dn> parse_dn(std::string_view text);

// One spelling for all the ways to write a name, in lower case; none for text that is no DN.
std::optional<std::string> normalize_dn(std::string_view text);

// Text that is no DN equals nothing.
bool same_dn(std::string_view a, std::string_view b);

// Whether `dn` is `base` or lies below it.
bool is_within(std::string_view dn, std::string_view base);

}  // namespace drovane::ldap
