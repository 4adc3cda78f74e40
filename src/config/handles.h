#pragma once

#include <drovane/config.h>
#include <drovane/kv.h>

#include "base/handle.h"

namespace drovane::config {

inline void free_read_driver(ConfigReadDriver* driver) { driver->free(driver); }

using CacheHandle = Handle<ConfigCache, config_freecache>;
using ReadDriverHandle = Handle<ConfigReadDriver, free_read_driver>;
using KvEntryHandle = Handle<KvEntry, kvDeleteEntry>;
using KvListHandle = Handle<KvList, kvDeleteList>;

}  // namespace drovane::config
