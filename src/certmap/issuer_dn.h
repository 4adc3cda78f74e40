#pragma once

#include <string>
#include <string_view>

namespace drovane::certmap {

// The spelling in which the rules keep and compare issuers: no blanks around separators, commas for
// semicolons, and each value written the same way whether it came with RFC 4514 escapes or in the double
// quotes that NSS prints: a backslash before each of \ " , ; + , before a space at the start and before a
// "#" that begins the value itself, two hex digits for a control character and for a space at the end, and
// nothing else escaped. An
// unescaped "#" at the start of a value, as NSS prints one that it cannot read, stands for an encoding and
// stays as it is. Unlike ldap::normalize_dn() it accepts any text and keeps letter case, for it is also what
// a saved file shows.
std::string normalize_issuer_dn(std::string_view dn);

}  // namespace drovane::certmap
