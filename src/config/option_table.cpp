#include "config/option_table.h"

#include <drovane/config.h>

#include "base/c_memory.h"

namespace drovane::config {

Values copy_values(const char* const* values) {
  const auto strings = until_null(values);
  return strings.empty() ? Values() : Values(copy_string_array(strings));
}

bool _config_set(OptionTable& table, const OptionChange& change) {
  ConfigOption& option = table[change.name];
  option.flags &= ~change.clear;
  if (!change.flags_only) {
    if (option.flags & CONFIG_FLAG_NOTREFRESHABLE) return false;
    if (change.values) option.values = change.values;
    option.source = change.source;
  }
  option.flags |= change.set;
  return true;
}

void carry_over(const OptionTable& old, OptionTable& fresh) {
  for (const auto& [name, option] : old) {
    if ((option.flags & CONFIG_FLAG_NOTREFRESHABLE) || option.source == kSetByProgram) {
      // Sharing the values keeps the pointers from config_get_string() valid.
      fresh[name] = option;
    } else {
      fresh[name].flags = option.flags;
    }
  }
}

}  // namespace drovane::config
