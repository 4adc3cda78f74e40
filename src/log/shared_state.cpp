#include "log/shared_state.h"

#include <fcntl.h>

#include "base/text.h"
#include "lock/lock_directory.h"

namespace drovane::log {

std::unique_ptr<SharedState> SharedState::open(const std::string& service_name) {
  const std::string path = lock::named_file_path(string_printf("hvlog_state_%.200s", service_name.c_str()));
  UniqueFd file = lock::open_shared_file(path, sizeof(Record));
  if (!file) return nullptr;
  MappedFile map(map_refresh(file.get(), 0, 1, sizeof(Record)));
  if (!map) return nullptr;
  return std::unique_ptr<SharedState>(new SharedState(std::move(file), std::move(map)));
}

bool SharedState::look_whether_cut() const {
  struct stat status {};
  if (!cut() && fstat(file_.get(), &status) == 0 && static_cast<size_t>(status.st_size) >= sizeof(Record))
    return false;
  abandoned_ = true;
  return true;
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
