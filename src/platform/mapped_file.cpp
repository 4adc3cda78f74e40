#include "platform/mapped_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/immortal.h"
#include "platform/fork.h"

namespace drovane {
namespace {

// Unlike ftruncate() this cannot cut a file that another process has just made longer, and it reserves the
// blocks, so a full disk is an error here and not a SIGBUS at some later store.
bool extend_to(int fd, off_t length) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  if (status.st_size >= length) return true;
  errno = posix_fallocate(fd, 0, length);
  return errno == 0;
}

// Mappings live in the heap, so an entry is exact from the map's making to its map_free().
std::mutex spaces_mutex;
[[maybe_unused]] const bool kSpacesAcrossFork = hold_across_fork<spaces_mutex>();

std::unordered_map<const FileMap*, std::shared_ptr<LockSpace>>& lock_spaces() {
  return immortal<std::unordered_map<const FileMap*, std::shared_ptr<LockSpace>>>();
}

FileMap* open_and_map(const char* path, off_t length, int flags, UniqueFd* kept) {
  UniqueFd file(ovra_open(path, flags & ~O_TRUNC, 0666));
  if (!file) return nullptr;
  const bool writable = (flags & O_ACCMODE) == O_RDWR;
  if (writable && !extend_to(file.get(), length)) return nullptr;
  FileMap* map = map_refresh(file.get(), 0, writable, length);
  if (map && kept) *kept = std::move(file);
  return map;
}

}  // namespace

FileMap* map_open_with_lock_space(const char* path, off_t length, int flags) {
  UniqueFd kept;
  FileMap* map = open_and_map(path, length, flags | O_CLOEXEC, &kept);
  if (!map) return nullptr;
  auto space = std::make_shared<LockSpace>(std::move(kept), path);
  const std::scoped_lock lock(spaces_mutex);
  lock_spaces()[map] = std::move(space);
  return map;
}

std::shared_ptr<LockSpace> lock_space_of(const FileMap* map) {
  const std::scoped_lock lock(spaces_mutex);
  const auto found = lock_spaces().find(map);
  return found == lock_spaces().end() ? nullptr : found->second;
}

}  // namespace drovane

using namespace drovane;

FileMap* map_open(const char* path, off_t length, int flags, int /*reserved*/) noexcept {
  return open_and_map(path, length, flags, nullptr);
}

FileMap* map_refresh(int fd, int /*reserved*/, int writable, off_t length) noexcept {
  struct stat status {};
  if (fstat(fd, &status) != 0) return nullptr;
  if (length == MAP_WHOLE_FILE) length = status.st_size;
  if (length < 0 || length > status.st_size) {
    errno = EINVAL;
    return nullptr;
  }

  auto map = std::make_unique<FileMap>(FileMap{nullptr, static_cast<size_t>(length)});
  if (length > 0) {
    void* base = mmap(nullptr, map->length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return nullptr;
    map->base = static_cast<char*>(base);
  }
  return map.release();
}

void map_free(FileMap* map) noexcept {
  const std::unique_ptr<FileMap> owned(map);
  if (map) {
    // Closed after the mutex, since closing takes the lock module's own.
    std::shared_ptr<LockSpace> space;
    const std::scoped_lock lock(spaces_mutex);
    const auto found = lock_spaces().find(map);
    if (found != lock_spaces().end()) {
      space = std::move(found->second);
      lock_spaces().erase(found);
    }
  }
  if (map && map->base) munmap(map->base, map->length);
}
