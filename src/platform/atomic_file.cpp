#include "platform/atomic_file.h"

#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/handle.h"
#include "base/text.h"

namespace drovane {
namespace {

using Step = ReplaceFailure::Step;

// Whatever stands under the name is a crashed writer's leftover or a planted link; it is never opened.
UniqueFd create_exclusively(const std::string& path, mode_t mode) {
  unlink(path.c_str());
  return UniqueFd(ovra_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode));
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
  const std::string temporary = options.temporary_path.empty()
                                    ? string_printf("%s.tmp.%lu", path.c_str(), thread_id())
                                    : options.temporary_path;
  const auto give_up = [&temporary](Step step) {
    const ReplaceFailure failure{step, errno};
    unlink(temporary.c_str());
    return failure;
  };

  struct stat old {};
  const bool replacing = stat(path.c_str(), &old) == 0;
  const mode_t mode = options.mode.value_or(replacing ? old.st_mode & ACCESSPERMS : 0666);

  UniqueFd file = create_exclusively(temporary, replacing ? mode & S_IRWXU : mode);
  if (!file) return ReplaceFailure{Step::kCreate, errno};
  if (replacing && !inherit_access(file.get(), old, mode)) return give_up(Step::kCreate);
  if (retry_write(file.get(), contents.data(), contents.size()) < 0) return give_up(Step::kWrite);
  if (sync_file(file.get(), 1) != 0 || close(file.release()) != 0) return give_up(Step::kCommit);
  if (rename(temporary.c_str(), path.c_str()) != 0) return give_up(Step::kCommit);
  return std::nullopt;
}

}  // namespace drovane
