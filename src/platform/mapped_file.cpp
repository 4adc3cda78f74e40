#include "platform/mapped_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <memory>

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

}  // namespace
}  // namespace drovane

using namespace drovane;

FileMap* map_open(const char* path, off_t length, int flags, int /*reserved*/) noexcept {
  const UniqueFd file(ovra_open(path, flags & ~O_TRUNC, 0666));
  if (!file) return nullptr;
  const bool writable = (flags & O_ACCMODE) == O_RDWR;
  if (writable && !extend_to(file.get(), length)) return nullptr;
  return map_refresh(file.get(), 0, writable, length);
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
  if (map && map->base) munmap(map->base, map->length);
}
