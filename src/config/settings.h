// How the library's components read their settings from the default cache.
#pragma once

#include <drovane/config.h>

#include <optional>
#include <string>

#include "base/c_memory.h"

namespace drovane::config {

// Only for options that data/config.meta marks as not refreshable.
inline const char* fixed_setting(const char* name, const char* fallback = nullptr) {
  return config_get_string(config_getdefaultcache(), name, fallback);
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
