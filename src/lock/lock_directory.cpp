/*
 * Finds, makes and clears the files of the lock directory. open_shared_file() opens a file,
 * examines it through the descriptor, and either returns it or removes the entry and starts
 * another round, in which the missing file is made anew. Examining the descriptor and not the path
 * ensures that the file judged is the one handed out.
 */
#include "lock/lock_directory.h"

#include <drovane/lock.h>
#include <drovane/log.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "config/file_owner.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/fresh_file.h"

namespace drovane::lock {
namespace {

std::string lock_directory() {
  const char* configured = config::fixed_setting("local.instance.lockdir.path");
  return configured ? configured : concat(config::instance_directory(), "/lock");
}

bool is_lock_manager_file(std::string_view name) {
  constexpr std::string_view kRegionPrefix = "__db.";
  // Matches "__db.001" but not "__db.001.bak"; the bare prefix matches too, since no character
  // fails the test.
  return name == "__db_lock.share" || (name.starts_with(kRegionPrefix) &&
                                       std::ranges::all_of(name.substr(kRegionPrefix.size()), is_digit));
}

// The instance's users: this process's, root, the server's and the lock directory's owner.
bool is_instance_user(uid_t user, const std::string& path) {
  if (user == geteuid() || user == 0) return true;
  if (const auto server = config::server_owner(); server && user == server->user) return true;
  struct stat directory {};
  // For "/x/lock/gm_a" this looks at the owner of "/x/lock".
  return stat(path.substr(0, path.rfind('/')).c_str(), &directory) == 0 && directory.st_uid == user;
}

// Why a file that is there cannot be used; null when it can.
const char* fault_of(const struct stat& status, size_t size, const std::string& path) {
  if (!S_ISREG(status.st_mode)) return "it is no regular file";
  // The count is 0 when another process removed the file after it was opened here; the next round
  // then looks at the path afresh.
  if (status.st_nlink != 1) return "it has other names";
  if (!is_instance_user(status.st_uid, path)) return "it belongs to another user";
  if (static_cast<size_t>(status.st_size) < size) return "it is cut short";
  return nullptr;
}

void set_aside(const std::string& path, const char* fault) {
  // Must go out without locks: the lock manager opens its file with its mutex held, and a logger
  // that took a file lock would come back for that mutex.
  hvlog(nullptr, HVLOG_WARNING | HVLOG_NOLOCK, "replacing %s in the lock directory, since %s", path.c_str(),
        fault);
  unlink(path.c_str());
}

}  // namespace

UniqueFd open_shared_file(const std::string& path, size_t size) {
  // A few rounds, for files that other processes make and replace meanwhile.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
      const auto server = config::server_owner();
      fd = make_fresh_file(
          path, {.size = static_cast<off_t>(size),
                 .owner = server ? std::optional(std::pair(server->user, server->group)) : std::nullopt});
      // EEXIST means that another process made the file first, so the next round opens and
      // examines that one.
      if (fd || errno != EEXIST) return fd;
      continue;
    }
    if (!fd) {
      // O_NOFOLLOW makes open() fail with ELOOP on a symbolic link; other errors go back to the
      // caller.
      if (errno != ELOOP) return fd;
      set_aside(path, "it is a symbolic link");
      continue;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return {};
    const char* fault = fault_of(status, size, path);
    if (!fault) return fd;
    // Only the entry that was examined goes, never one that another process has just put in its place.
    struct stat named {};
    if (lstat(path.c_str(), &named) == 0 && is_same_file(named, status)) set_aside(path, fault);
  }
  // All rounds are spent, and errno may hold anything by now, so it is set for the caller.
  errno = EAGAIN;
  return {};
}

std::string make_lock_directory() {
  std::string directory = lock_directory();
  // The result is ignored because the directory usually exists; another failure shows when a file
  // in it is opened.
  mkdir(directory.c_str(), 0777);
  return directory;
}

std::string named_file_path(std::string name) {
  // Keeps the file inside the lock directory. "a/b" and "a_b" both become "gm_a_b" and so share
  // one mutex.
  std::ranges::replace(name, '/', '_');
  std::ranges::replace(name, '\\', '_');
  return concat(make_lock_directory(), '/', kMutexFilePrefix, name);
}

}  // namespace drovane::lock

using namespace drovane;
using namespace drovane::lock;

// For a time when no process uses the locks: one that still has a removed file open would no
// longer exclude those that open its successor. A missing directory is not created.
void lock_recover() noexcept {
  const std::string directory = lock_directory();
  const auto names = names_in_directory(directory, "");
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.starts_with(kMutexFilePrefix) || is_lock_manager_file(name)) {
      unlink(concat(directory, '/', name).c_str());
    }
  }
}
