#pragma once

#include <drovane/config.h>

namespace drovane::server {

// Checks the main cache, which is the default cache, and logs what is wrong. Once it has passed, sets
// configmsg_storedir and the umask from it.
[[nodiscard]] bool _configmsg_checkvalidity(ConfigCache* cache);

}  // namespace drovane::server
