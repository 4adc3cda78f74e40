// One issuer's record, apart from the set of rules that it belongs to.
#pragma once

#include <drovane/certmap_rules.h>

#include <span>

#include "base/handle.h"
#include "certmap/block_file.h"

namespace drovane::certmap {

void free_record(ldapu_certinfo* record) noexcept;
using Record = Handle<ldapu_certinfo, free_record>;

// The record has a copy of `properties`, which may be null, but has not acted on them.
Record make_record(const char* name, const char* issuer_dn, const ldapu_list* properties);
Record make_record(const Block& block);

// Parses the properties of a record that has not acted on any, and starts its plug-in. The record must be
// among the rules by then, or the plug-in could not set its hooks.
int apply_properties(ldapu_certinfo& record, const char* library_name);

// Exchanges the properties and all that was parsed from them.
void swap_properties(ldapu_certinfo& a, ldapu_certinfo& b);

inline std::span<const ldapu_attrpair> pairs_of(const ldapu_attrmap& map) {
  return {map.pairs, static_cast<size_t>(map.count)};
}

}  // namespace drovane::certmap
