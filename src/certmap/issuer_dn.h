#pragma once

#include <string>
#include <string_view>

namespace drovane::certmap {

// The spelling in which the rules keep and compare issuers: no blanks around separators, commas for
// semicolons, no needless backslashes. Unlike ldap::normalize_dn() it accepts any text and keeps letter case
// and quotes, for it is also what a saved file shows.
std::string normalize_issuer_dn(std::string_view dn);

}  // namespace drovane::certmap
