// How the library's components read their settings from the default cache.
#pragma once

#include <drovane/config.h>

#include <optional>
#include <string>

#include "base/c_memory.h"

namespace drovane::config {

// The value in place, for the life of the cache. The option is marked not refreshable first, as
// data/config.meta marks it too: a start-up that loads no metadata must not let a refresh free the text.
inline const char* fixed_setting(const char* name, const char* fallback = nullptr) {
  ConfigCache* cache = config_getdefaultcache();
  int flags = 0;
  if (config_get_flags(cache, name, &flags) == 0 && !(flags & CONFIG_FLAG_NOTREFRESHABLE)) {
    config_set_values(cache, name, CONFIG_FLAGS_ONLY, 0, CONFIG_FLAG_NOTREFRESHABLE);
  }
  return config_get_string(cache, name, fallback);
}

inline std::optional<std::string> setting(const char* name) {
  const CString value(config_get_stringcopy(config_getdefaultcache(), name, nullptr));
  return value ? std::optional<std::string>(value.get()) : std::nullopt;
}

inline std::string setting(const char* name, const char* fallback) {
  return setting(name).value_or(fallback);
}

inline int int_setting(const char* name, int fallback) {
  return config_get_int(config_getdefaultcache(), name, fallback);
}

inline bool switch_setting(const char* name, bool fallback) {
  return config_get_switch(config_getdefaultcache(), name, fallback) != 0;
}

inline const char* instance_directory() { return fixed_setting("local.instancedir", "."); }

}  // namespace drovane::config
