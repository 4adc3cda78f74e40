#pragma once

#include <drovane/log.h>

namespace drovane::log {

struct ServiceOptionRules {
  // Put the service's and the process's name behind the options, so that options of the same name win.
  bool names_last = false;
  // Log the lack of options only when there is no default cache at all.
  bool options_optional = false;
};

// What config_getlogconfig() returns; it has the default rules.
LogOption* service_options(const char* service, const char* process_name, ServiceOptionRules rules);

}  // namespace drovane::log
