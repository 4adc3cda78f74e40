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

// The glue's option callback: what read_option() gives for the service of the glue's connection, or of none.
int saslglue_getopt(void* context, const char* plugin, const char* option, const char** value,
                    unsigned* length) noexcept;

}  // namespace drovane::sasl
