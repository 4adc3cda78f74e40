// The services and the message-store partitions that an instance is configured with.
#include "config/services.h"

#include "base/c_memory.h"
#include "base/text.h"
#include "config/settings.h"

namespace drovane::config {

void scan_partitions(ConfigCache* listed, ConfigPartitionProc proc) {
  constexpr std::string_view kPrefix = "store.partition.";
  int count = 0;
  char** keys = nullptr;
  config_get_keys(listed, "store.partition.*.path", &count, &keys);
  const CStringArray names(keys);

  for (const char* name : until_null(names.get())) {
    std::string_view rest = name;
    // The listing also has options such as "store.*", whose own name matches the pattern.
    if (!rest.starts_with(kPrefix)) continue;
    rest.remove_prefix(kPrefix.size());
    const std::string partition(rest.substr(0, rest.find('.')));
    if (const auto path = setting(name)) proc(partition.c_str(), path->c_str());
  }
}

}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

int config_checkservice(const char* service) noexcept {
  // No name names no service, and so none that is enabled.
  if (!service) return CONFIG_SERVICE_DISABLED;
  const bool enabled = switch_setting(concat("service.", service, ".enable").c_str(), true) ||
                       switch_setting(concat("service.", service, ".ssl.port.enable").c_str(), false);
  return enabled ? CONFIG_SERVICE_ENABLED : CONFIG_SERVICE_DISABLED;
}

void config_scanpartition(ConfigPartitionProc proc) noexcept {
  scan_partitions(config_getdefaultcache(), proc);
}
