#pragma once

#include <string>

#include "auth/refusal.h"

namespace drovane::auth {

struct SearchBase {
  std::string dn;
  domain::Located located;  // without a domain when the map does not know it
};

// Where the users of `domain` are, which is null for none. Without a domain map, the only other domain that
// has a base is the verifier's own `default_domain`: that pointer, and not the same text from a request.
Outcome<SearchBase> find_search_base(const char* domain);

}  // namespace drovane::auth
