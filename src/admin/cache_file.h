// The local copy of a property set; docs/file-formats.md describes it.
#pragma once

#include <optional>
#include <string>

#include "admin/property_text.h"

namespace drovane::admin {

[[nodiscard]] bool save_cache_file(const std::string& path, const std::string& config_dn,
                                   const Properties& properties);

// None when the file cannot be read, is cut short, or holds the set of another entry.
std::optional<Properties> load_cache_file(const std::string& path, const std::string& config_dn);

}  // namespace drovane::admin
