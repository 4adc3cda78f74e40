#include "platform/kill_safe_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/assertion.h"
#include "base/immortal.h"

namespace drovane {
namespace {

// Guards every space's free descriptions and the list of all descriptions. Only held for moments, and fork()
// waits for it.
constinit std::mutex descriptions_mutex;

// Every description that this process opened for a lock, held or free, so that a child can close its copies.
std::unordered_set<int>& all_descriptions() { return immortal<std::unordered_set<int>>(); }

// Grows in each child, whose copies of the parent's descriptions are closed.
constinit uint64_t generation = 1;

void forget_descriptions_in_child() noexcept {
  for (const int description : all_descriptions()) close(description);
  all_descriptions().clear();
  ++generation;
  descriptions_mutex.unlock();
}

[[maybe_unused]] const bool kRegistered =
    pthread_atfork([] { descriptions_mutex.lock(); }, [] { descriptions_mutex.unlock(); },
                   forget_descriptions_in_child) == 0;

int set_lock(int description, short type, off_t byte, LockWait wait) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = byte;
  request.l_len = 1;
  const int command = wait == LockWait::kYes ? F_OFD_SETLKW : F_OFD_SETLK;
  return static_cast<int>(TEMP_FAILURE_RETRY(fcntl(description, command, &request)));
}

}  // namespace

LockSpace::LockSpace(UniqueFd file, std::string path) : file_(std::move(file)), path_(std::move(path)) {
  struct stat status {};
  if (fstat(file_.get(), &status) == 0) {
    device_ = status.st_dev;
    inode_ = status.st_ino;
  }
}

bool LockSpace::is_ours(int description) const {
  struct stat status {};
  return fstat(description, &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

LockSpace::~LockSpace() {
  const std::lock_guard guard(descriptions_mutex);
  if (free_of_ != generation) return;
  for (const int description : free_) {
    all_descriptions().erase(description);
    close(description);
  }
}

off_t LockSpace::byte_of(uint8_t kind, const void* key, size_t size) {
  uint64_t hash = 14695981039346656037ULL ^ kind;
  const auto* bytes = static_cast<const unsigned char*>(key);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  // FNV spreads its last bytes badly over the high bits; a finaliser mixes them in.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return static_cast<off_t>(hash >> 2);
}

int LockSpace::take_description() {
  {
    const std::lock_guard guard(descriptions_mutex);
    if (free_of_ != generation) {
      free_.clear();
      free_of_ = generation;
    }
    if (!free_.empty()) {
      const int description = free_.back();
      free_.pop_back();
      return description;
    }
  }
  // A duplicate would share the description, and with it the locks; only opening the file anew gives one of
  // its own. Through /proc the same inode is opened, whatever the path names now, unless a daemon that
  // closed all its descriptors has given the number to another file.
  const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
  int description = open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (description >= 0 && !is_ours(description)) {
    close(description);
    description = -1;
    errno = ENOENT;
  }
  if (description < 0 && (errno == ENOENT || errno == ENXIO || errno == EACCES || errno == ELOOP))
    description = open_by_path();
  if (description < 0) return -1;
  const std::lock_guard guard(descriptions_mutex);
  all_descriptions().insert(description);
  return description;
}

int LockSpace::open_by_path() const {
  UniqueFd description(open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!description) return -1;
  if (!is_ours(description.get())) {
    errno = ESTALE;
    return -1;
  }
  return description.release();
}

void LockSpace::give_back(int description) {
  const std::lock_guard guard(descriptions_mutex);
  if (free_of_ != generation) {
    free_.clear();
    free_of_ = generation;
  }
  free_.push_back(description);
}

int KillSafeLock::lock(off_t byte, LockWait wait) {
  DROVANE_ASSERT(!holds());
  const int description = space_->take_description();
  if (description < 0) return errno;
  {
    const std::lock_guard guard(descriptions_mutex);
    generation_ = generation;
  }
  if (set_lock(description, F_WRLCK, byte, wait) != 0) {
    const int error_number = errno == EACCES ? EAGAIN : errno;
    space_->give_back(description);
    return error_number;
  }
  description_ = description;
  byte_ = byte;
  return 0;
}

bool KillSafeLock::holds() const {
  if (description_ < 0) return false;
  const std::lock_guard guard(descriptions_mutex);
  return generation_ == generation;
}

bool KillSafeLock::unlock() {
  if (description_ < 0) return false;
  const int description = std::exchange(description_, -1);
  bool mine = false;
  {
    const std::lock_guard guard(descriptions_mutex);
    mine = generation_ == generation;
  }
  // In a child the number may name another file by now.
  if (!mine) return true;
  set_lock(description, F_UNLCK, byte_, LockWait::kNo);
  space_->give_back(description);
  return true;
}

}  // namespace drovane
