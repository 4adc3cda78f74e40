#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace drovane {

struct ReplaceOptions {
  // In the directory of the file itself. Empty: the file's path, ".tmp." and the thread id.
  std::string temporary_path{};
  // Without one, the new file inherits the old one's mode, and a first file gets 0666 before the umask.
  std::optional<mode_t> mode{};
  // Whether a symbolic link at `path` stays, and the file that it names is replaced. A link that belongs
  // neither to root nor to that file's owner is refused (EPERM).
  bool through_link = false;
};

struct ReplaceFailure {
  enum class Step { kCreate, kWrite, kCommit };
  Step step;
  int error_number;
};

// Replaces the file at `path` so that a reader, or a crash, sees the old contents or the new and never a
// mixture. The file keeps its owner and group where the process may set them, and the temporary file is
// never more readable than the old one. After a failure the old file is whole and the temporary one gone.
// The new contents are written to a file without a name, which gets the temporary name only for the instant
// before it replaces the old one: a process killed meanwhile leaves no copy behind.
[[nodiscard]] std::optional<ReplaceFailure> replace_file(const std::string& path, std::string_view contents,
                                                         const ReplaceOptions& options = {});

}  // namespace drovane
