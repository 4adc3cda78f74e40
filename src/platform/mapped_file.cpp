#include "platform/mapped_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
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

struct KeptDescriptor {
  UniqueFd fd;
  pid_t process;  // whose open file it is
};

// Mappings live in the heap, so an entry is exact from the map's making to its map_free().
std::mutex kept_mutex;
[[maybe_unused]] const bool kKeptAcrossFork = hold_across_fork<kept_mutex>();

std::unordered_map<const FileMap*, KeptDescriptor>& kept_descriptors() {
  return immortal<std::unordered_map<const FileMap*, KeptDescriptor>>();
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

FileMap* map_open_keeping_descriptor(const char* path, off_t length, int flags) {
  UniqueFd kept;
  FileMap* map = open_and_map(path, length, flags | O_CLOEXEC, &kept);
  if (!map) return nullptr;
  const std::scoped_lock lock(kept_mutex);
  kept_descriptors()[map] = {std::move(kept), cached_process_id()};
  return map;
}

int kept_descriptor(const FileMap* map) {
  const std::scoped_lock lock(kept_mutex);
  const auto found = kept_descriptors().find(map);
  if (found == kept_descriptors().end()) return kNoDescriptorKept;
  KeptDescriptor& kept = found->second;
  if (kept.process != cached_process_id()) {
    // A child shares its parent's open file, and with it the locks on it: it needs an open file of its own.
    const std::string own = "/proc/self/fd/" + std::to_string(kept.fd.get());
    kept.fd.reset(ovra_open(own.c_str(), O_RDWR | O_CLOEXEC, 0));
    kept.process = cached_process_id();
  }
  return kept.fd ? kept.fd.get() : kKeptDescriptorLost;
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
    const std::scoped_lock lock(kept_mutex);
    kept_descriptors().erase(map);
  }
  if (map && map->base) munmap(map->base, map->length);
}
