#pragma once

#include <drovane/counter.h>

#include <optional>
#include <string>

#include "base/handle.h"

namespace drovane::counter {

// Like counterreg_close(), but a deleted registry is unmapped too.
void release_registry(CounterRegistry* registry);
using RegistryHandle = Handle<CounterRegistry, release_registry>;

// Null when the file cannot be mapped.
RegistryHandle open_registry(const char* path, int mode);

// The path that the registry holds; none when the file is damaged.
std::optional<std::string> stored_path(const CounterRegistry& registry);

}  // namespace drovane::counter
