#include "platform/atomic_file.h"

#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>

#include "base/handle.h"
#include "base/text.h"
#include "platform/files.h"

namespace drovane {
namespace {

using Step = ReplaceFailure::Step;

// Whatever stands under the name is a crashed writer's leftover or a planted link; it is never opened.
UniqueFd create_exclusively(const std::string& path, mode_t mode) {
  unlink(path.c_str());
  return UniqueFd(ovra_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode));
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file in the directory of `path` that has no name yet; none where the file system cannot make one.
UniqueFd create_unnamed(const std::string& path, mode_t mode) {
  return UniqueFd(ovra_open(directory_of(path).c_str(), O_WRONLY | O_TMPFILE, mode));
}

bool give_name(int fd, const std::string& path) {
  unlink(path.c_str());
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Copies that writers killed in the instant before their rename left behind, and older ones that named their
// file while writing it. A copy whose thread still runs may be in that very instant, and stays.
void remove_stale_copies(const std::string& path) {
  const std::string directory = directory_of(path);
  const std::string prefix = path.substr(path.rfind('/') + 1) + ".tmp.";
  for (const std::string& name : names_in_directory(directory, prefix).value_or(std::vector<std::string>{})) {
    const std::string_view thread = std::string_view(name).substr(prefix.size());
    if (thread.empty() || !std::ranges::all_of(thread, is_digit)) continue;
    if (!path_exists(concat("/proc/", thread)) && errno == ENOENT)
      unlink(concat(directory, "/", name).c_str());
  }
}

// The file that a link at `path` names; none for a link that belongs neither to root nor to that file's
// owner, which would let whoever may write the link's directory have another user's file rewritten.
std::optional<std::string> link_target(const std::string& path) {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  std::free(resolved);
  struct stat named {};
  if (stat(target.c_str(), &named) == 0 && link.st_uid != 0 && link.st_uid != named.st_uid) {
    errno = EPERM;
    return std::nullopt;
  }
  return target;
}

bool inherit_access(int fd, const struct stat& old, mode_t mode) {
  const bool same_group =
      fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  // What the old group was allowed is not for another group, which so far counted among the others.
  if (!same_group) mode &= ~mode_t{S_IRWXG} | (mode & S_IRWXO) << 3;
  return fchmod(fd, mode) == 0;
}

}  // namespace

std::optional<ReplaceFailure> replace_file(const std::string& path, std::string_view contents,
                                           const ReplaceOptions& options) {
  const auto followed = options.through_link ? link_target(path) : path;
  if (!followed) return ReplaceFailure{Step::kCreate, errno};
  const std::string& target = *followed;
  const std::string temporary = options.temporary_path.empty()
                                    ? string_printf("%s.tmp.%lu", target.c_str(), thread_id())
                                    : options.temporary_path;
  bool named = false;
  const auto give_up = [&](Step step) {
    const ReplaceFailure failure{step, errno};
    if (named) unlink(temporary.c_str());
    return failure;
  };

  struct stat old {};
  const bool replacing = stat(target.c_str(), &old) == 0;
  const mode_t mode = options.mode.value_or(replacing ? old.st_mode & ACCESSPERMS : 0666);
  const mode_t first_mode = replacing ? mode & S_IRWXU : mode;

  UniqueFd file = create_unnamed(temporary, first_mode);
  if (!file && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return ReplaceFailure{Step::kCreate, errno};
  if (!file) {
    file = create_exclusively(temporary, first_mode);
    if (!file) return ReplaceFailure{Step::kCreate, errno};
    named = true;
  }
  if (replacing && !inherit_access(file.get(), old, mode)) return give_up(Step::kCreate);
  if (retry_write(file.get(), contents.data(), contents.size()) < 0) return give_up(Step::kWrite);
  if (sync_file(file.get(), 1) != 0) return give_up(Step::kCommit);
  if (!named) {
    if (!give_name(file.get(), temporary)) return give_up(Step::kCommit);
    named = true;
  }
  if (close(file.release()) != 0) return give_up(Step::kCommit);
  if (rename(temporary.c_str(), target.c_str()) != 0) return give_up(Step::kCommit);
  if (options.temporary_path.empty()) remove_stale_copies(target);
  return std::nullopt;
}

}  // namespace drovane
