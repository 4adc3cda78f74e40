#pragma once

#include <drovane/ldapu_table.h>

namespace drovane::certmap {

// The slots that are in force until a host sets its own. Those that read entries and values ignore the
// handle.
extern const ldapu_VTable kDefaultTable;

}  // namespace drovane::certmap
