#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/handle.h"

namespace drovane::lock {

inline constexpr std::string_view kMutexFilePrefix = "gm_";

// The path of the lock directory, which is created when it is missing.
std::string make_lock_directory();

// The file "gm_<name>" in the lock directory, which lock_recover() removes. Slashes and backslashes in `name`
// become underscores.
std::string named_file_path(std::string name);

// A file of the lock directory that the instance's processes share, open for reading and writing. It is
// opened without following a link, and it must be a regular file with one name, at least `size` bytes long,
// owned by this process's user, by root or by the server's user. One that is not is replaced, with one log
// line; so whoever may write the directory cannot make a process write elsewhere, or crash it with a file cut
// short. A missing one is made with `size` zero bytes and the server's user as its owner before it appears.
// Returns an invalid descriptor, with errno set, when there is no such file to be had.
UniqueFd open_shared_file(const std::string& path, size_t size);

}  // namespace drovane::lock
