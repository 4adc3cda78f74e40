#include "log/shared_state.h"

#include <fcntl.h>

#include "base/text.h"
#include "lock/lock_directory.h"

namespace drovane::log {

std::optional<SharedState> SharedState::open(const std::string& service_name) {
  const std::string path = lock::named_file_path(string_printf("hvlog_state_%.200s", service_name.c_str()));
  MappedFile map(map_open(path.c_str(), sizeof(Record), O_RDWR | O_CREAT, 0));
  if (!map) return std::nullopt;
  return SharedState(std::move(map));
}

uint64_t SharedState::describe(const struct stat& status) const {
  Record& shared = record();
  if (shared.device == status.st_dev && shared.inode == status.st_ino) return shared.generation;
  shared.device = status.st_dev;
  shared.inode = status.st_ino;
  shared.size = static_cast<uint64_t>(status.st_size);
  return announce_replacement();
}

}  // namespace drovane::log
