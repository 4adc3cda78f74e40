// Tells when the settings that a component has made something of may have changed.
#pragma once

#include <cstdint>

#include "config/cache.h"

namespace drovane::config {

// Equal for as long as the default cache is the same one and its options have not changed.
struct SettingsVersion {
  const ConfigCache* cache = nullptr;
  uint64_t version = 0;

  bool operator==(const SettingsVersion&) const = default;
};

inline SettingsVersion settings_version() {
  const ConfigCache* cache = config_getdefaultcache();
  return {cache, cache ? cache->version() : 0};
}

}  // namespace drovane::config
