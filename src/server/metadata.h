// config.meta: what is known about options, as options named "<option or pattern>.<attribute>".
#pragma once

#include "config/handles.h"

namespace drovane::server {

// Loads the file for the site's language: all of it, or only the flags. Null after logging.
config::CacheHandle _configmsg_fetchmetadata(bool all_attributes);

// Marks the options of `cache` as required or not refreshable.
void apply_metadata_flags(ConfigCache* metadata, ConfigCache* cache);

}  // namespace drovane::server
