/*
 * Builds a file completely before giving it its name. make_fresh_file() opens an unnamed file in
 * the target's directory, has fill() write, size and hand it over, and then links it into place.
 * Where that is not possible, the same steps run under a temporary name.
 */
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

// "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file's owner and the mode bits to add.
std::optional<std::pair<std::pair<uid_t, gid_t>, mode_t>> owner_of(const std::string& path,
                                                                   const FreshFile& file) {
  if (file.owner) return std::pair(*file.owner, mode_t{0});
  struct stat directory {};
  if (stat(directory_of(path).c_str(), &directory) != 0) return std::nullopt;
  return std::pair(std::pair(directory.st_uid, directory.st_gid),
                   static_cast<mode_t>(directory.st_mode & S_IWGRP));
}

bool fill(int fd, const std::string& path, const FreshFile& file) {
  for (std::string_view rest = file.contents; !rest.empty();) {
    // A write may take only part of the data; the loop goes on with the rest.
    const ssize_t written = TEMP_FAILURE_RETRY(write(fd, rest.data(), rest.size()));
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(written));
  }
  // posix_fallocate() returns its error and leaves errno alone, hence the assignment.
  if (file.size > static_cast<off_t>(file.contents.size())) {
    // Blocks reserved now make a full disk an error here, and not a SIGBUS at some later store.
    errno = posix_fallocate(fd, 0, file.size);
    if (errno != 0) return false;
  }
  const auto owner = owner_of(path, file);
  // With the directory's owner unknown, the file keeps the owner and mode it was created with.
  if (!owner) return true;
  const auto [user, group] = owner->first;
  // EPERM is tolerated: a process without the privilege keeps the file as its own.
  if (fchown(fd, user, group) != 0 && errno != EPERM) return false;
  struct stat status {};
  // Adds to what the umask left: 0644 becomes 0664 in a group-writable directory.
  if (owner->second != 0 &&
      (fstat(fd, &status) != 0 || fchmod(fd, (status.st_mode & 07777) | owner->second) != 0))
    return false;
  return true;
}

}  // namespace

UniqueFd make_fresh_file(const std::string& path, const FreshFile& file) {
  const int flags = O_RDWR | O_CLOEXEC | file.flags;
  UniqueFd fd(open(directory_of(path).c_str(), flags | O_TMPFILE, file.mode));
  if (fd) {
    if (!fill(fd.get(), path, file)) return {};
    // Linking through /proc needs no privilege, unlike linking the descriptor itself.
    const std::string self = concat("/proc/self/fd/", std::to_string(fd.get()));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
    // Without /proc the temporary name below serves.
    if (errno != ENOENT) return {};
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return {};
  }

  // The process and thread numbers keep simultaneous makers of the same path apart.
  const std::string temporary =
      string_printf("%s.new.%d.%lu", path.c_str(), static_cast<int>(cached_process_id()),
                    static_cast<unsigned long>(pthread_self()));
  fd.reset(open(temporary.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, file.mode));
  if (!fd) return {};
  const bool linked = fill(fd.get(), path, file) && link(temporary.c_str(), path.c_str()) == 0;
  // unlink() could overwrite the error that the caller is to see.
  const int error_number = errno;
  unlink(temporary.c_str());
  errno = error_number;
  return linked ? std::move(fd) : UniqueFd();
}

}  // namespace drovane
