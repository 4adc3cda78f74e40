#pragma once

#include <string>
#include <string_view>

namespace drovane::lock {

inline constexpr std::string_view kMutexFilePrefix = "gm_";

// The path of the lock directory, which is created when it is missing.
std::string make_lock_directory();

// The file "gm_<name>" in the lock directory, which lock_recover() removes. Slashes and backslashes in `name`
// become underscores.
std::string named_file_path(std::string name);

}  // namespace drovane::lock
