// The bounds of every cache of logins.
#pragma once

#include "config/settings.h"

namespace drovane::auth {

inline constexpr int kDefaultCacheSize = 10000;
inline constexpr int kDefaultCacheSeconds = 900;

inline int configured_cache_size() { return config::int_setting("service.authcachesize", kDefaultCacheSize); }
inline int configured_cache_seconds() {
  return config::int_setting("service.authcachettl", kDefaultCacheSeconds);
}

}  // namespace drovane::auth
