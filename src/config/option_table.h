#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drovane::config {

// A null-terminated array of at least one string, or null. It never changes, and it is shared, so that a scan
// or a copy can go on without the cache's lock while a refresh replaces it.
using Values = std::shared_ptr<char*>;

Values copy_values(const char* const* values);

// The source of an option that no driver gave its present state.
inline constexpr int kSetByProgram = -1;

struct ConfigOption {
  Values values;
  int flags = 0;
  int source = kSetByProgram;  // otherwise the index of the driver
  // The earlier values of a non-refreshable option that the program replaced all the same:
  // config_get_string() may have handed them out, and they must last as long as the cache. Shared by the
  // copies of the option.
  std::shared_ptr<std::vector<Values>> superseded{};

  const char* first_value() const { return values ? *values : nullptr; }
};

struct OptionChange {
  std::string name;
  Values values{};  // null keeps the present ones
  int source = kSetByProgram;
  bool flags_only = false;
  int clear = 0;
  int set = 0;
};

using OptionTable = std::map<std::string, ConfigOption, std::less<>>;

// False when the option is not refreshable.
[[nodiscard]] bool _config_set(OptionTable& table, const OptionChange& change);

// Gives a freshly fetched table what survives a refresh.
void carry_over(const OptionTable& old, OptionTable& fresh);

}  // namespace drovane::config
