// The SASL library's options, from the default configuration cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane::sasl {

// A strength in the option "restrict" that no connection has.
inline constexpr int kUnreachableStrength = 99999;

// `service` is null for a query without a connection, and `plugin` for an option of the library itself.
std::optional<std::string> read_option(const char* service, const char* plugin, std::string_view option);

bool allows_anonymous_login(const char* service);

}  // namespace drovane::sasl
