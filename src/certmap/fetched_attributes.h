// The attributes that a mapping fetches of the user's entry.
#pragma once

namespace drovane::certmap {

// Null-terminated. From the first call on, ldapu_ldapattrs_init() can no longer extend the list.
const char** fetched_attributes();

void reset_fetched_attributes();

}  // namespace drovane::certmap
