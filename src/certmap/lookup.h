#pragma once

#include "certmap/search_result.h"

namespace drovane::certmap {

// The DN of the one entry under `base` that the string table's filter at `index` finds for `name`.
int find_dn(LDAP* ld, int index, std::string_view name, const char* base, EntryDn& dn);

}  // namespace drovane::certmap
