#pragma once

#include <drovane/ldap_pool.h>

#include "base/handle.h"

namespace drovane::pool {

using PoolHandle = Handle<LdPoolCtx, LdPoolCtx_Delete>;

}  // namespace drovane::pool
