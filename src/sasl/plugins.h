// Two plug-ins that do nothing, in the place of two of the SASL library's that would undo the store's work.
#pragma once

namespace drovane::sasl {

inline constexpr const char* kPluginName = "drovane";

// Only the first call registers them; all return its code.
int register_plugins();

}  // namespace drovane::sasl
