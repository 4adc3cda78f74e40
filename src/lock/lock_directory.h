#pragma once

#include <string>
#include <string_view>

namespace drovane::lock {

inline constexpr std::string_view kMutexFilePrefix = "gm_";

// The path of the lock directory, which is created when it is missing.
std::string make_lock_directory();

}  // namespace drovane::lock
