// Files that appear at their name whole: with their contents, size, owner and mode from the first moment.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"

namespace drovane {

struct FreshFile {
  std::string_view contents{};
  off_t size = 0;      // the contents are followed by zeros up to this size
  mode_t mode = 0666;  // before the umask
  // Where the process may give the file away. Without one, the directory's owner and group, with group write
  // where the directory has it, since those are who may make files there.
  std::optional<std::pair<uid_t, gid_t>> owner{};
  int flags = 0;  // O_APPEND, for one
};

// Makes the file under no name, or under a temporary one where the file system cannot, and then links it to
// `path`, which it never replaces. Returns it open for reading and writing; or, with errno set, nothing,
// and EEXIST when another file got there first.
UniqueFd make_fresh_file(const std::string& path, const FreshFile& file);

}  // namespace drovane
