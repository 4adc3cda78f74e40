#include "config/option_table.h"

#include <drovane/config.h>

#include <algorithm>
#include <cstring>

#include "base/c_memory.h"

namespace drovane::config {

Values copy_values(const char* const* values) {
  const auto strings = until_null(values);
  return strings.empty() ? Values() : Values(copy_string_array(strings));
}

namespace {

bool same_values(const Values& a, const Values& b) {
  const auto first = until_null(a.get());
  const auto second = until_null(b.get());
  return std::ranges::equal(first, second,
                            [](const char* x, const char* y) { return std::strcmp(x, y) == 0; });
}

// Keeps `option`'s values alive, since it was not refreshable when config_get_string() could hand them out.
// An equal new value keeps the old one in place, so that repeating a value costs nothing.
void replace_fixed_values(ConfigOption& option, const Values& values) {
  if (option.values && same_values(option.values, values)) return;
  if (option.values) {
    if (!option.superseded) option.superseded = std::make_shared<std::vector<Values>>();
    option.superseded->push_back(std::move(option.values));
  }
  option.values = values;
}

}  // namespace

bool _config_set(OptionTable& table, const OptionChange& change) {
  ConfigOption& option = table[change.name];
  const bool was_fixed = option.flags & CONFIG_FLAG_NOTREFRESHABLE;
  option.flags &= ~change.clear;
  if (!change.flags_only) {
    if (option.flags & CONFIG_FLAG_NOTREFRESHABLE) return false;
    if (change.values) {
      if (was_fixed) {
        replace_fixed_values(option, change.values);
      } else {
        option.values = change.values;
      }
    }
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
