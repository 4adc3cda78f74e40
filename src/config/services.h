#pragma once

#include <drovane/config.h>
#include <drovane/instance.h>

namespace drovane::config {

// config_scanpartition() over the option names of `listed`; their values still come from the default cache.
void scan_partitions(ConfigCache* listed, ConfigPartitionProc proc);

}  // namespace drovane::config
