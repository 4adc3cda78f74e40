#include "platform/fresh_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/fork.h"

namespace drovane {
namespace {

bool fill(int fd, const FreshFile& file) {
  for (std::string_view rest = file.contents; !rest.empty();) {
    const ssize_t written = TEMP_FAILURE_RETRY(write(fd, rest.data(), rest.size()));
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(written));
  }
  if (file.size > static_cast<off_t>(file.contents.size())) {
    // Blocks reserved now make a full disk an error here, and not a SIGBUS at some later store.
    errno = posix_fallocate(fd, 0, file.size);
    if (errno != 0) return false;
  }
  if (file.owner && fchown(fd, file.owner->first, file.owner->second) != 0 && errno != EPERM) return false;
  struct stat status {};
  if (file.added_mode != 0 &&
      (fstat(fd, &status) != 0 || fchmod(fd, (status.st_mode & 07777) | file.added_mode) != 0))
    return false;
  return true;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

UniqueFd make_fresh_file(const std::string& path, const FreshFile& file) {
  const int flags = O_RDWR | O_CLOEXEC | file.flags;
  UniqueFd fd(open(directory_of(path).c_str(), flags | O_TMPFILE, file.mode));
  if (fd) {
    if (!fill(fd.get(), file)) return {};
    // Linking through /proc needs no privilege, unlike linking the descriptor itself.
    const std::string self = concat("/proc/self/fd/", std::to_string(fd.get()));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
    // Without /proc the temporary name below serves.
    if (errno != ENOENT) return {};
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return {};
  }

  const std::string temporary =
      string_printf("%s.new.%d.%lu", path.c_str(), static_cast<int>(cached_process_id()),
                    static_cast<unsigned long>(pthread_self()));
  fd.reset(open(temporary.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, file.mode));
  if (!fd) return {};
  const bool linked = fill(fd.get(), file) && link(temporary.c_str(), path.c_str()) == 0;
  const int error_number = errno;
  unlink(temporary.c_str());
  errno = error_number;
  return linked ? std::move(fd) : UniqueFd();
}

}  // namespace drovane
