#include "config/file_owner.h"

#include <drovane/instance.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "config/settings.h"

namespace drovane::config {
namespace {

template <typename Record, typename Id>
std::optional<Id> find_id(int (*look_up)(const char*, Record*, char*, size_t, Record**), const char* name,
                          Id Record::*id) {
  constexpr size_t kUsualRecordSize = 1024;
  std::vector<char> storage(kUsualRecordSize);
  Record record{};
  Record* found = nullptr;
  // A group's record holds the names of all its members.
  while (look_up(name, &record, storage.data(), storage.size(), &found) == ERANGE) {
    storage.resize(storage.size() * 2);
  }
  return found ? std::optional(record.*id) : std::nullopt;
}

}  // namespace

std::optional<FileOwner> find_owner(const char* user, const char* group) {
  if (!user || !group) return std::nullopt;
  const auto user_id = find_id(getpwnam_r, user, &passwd::pw_uid);
  const auto group_id = find_id(getgrnam_r, group, &::group::gr_gid);
  if (!user_id || !group_id) return std::nullopt;
  return FileOwner{*user_id, *group_id};
}

std::optional<FileOwner> server_owner() {
  // Copies, because the logger asks under its lock, where a complaint about a plain read could not be logged.
  const auto user = setting("local.serveruid");
  const auto group = setting("local.servergid");
  return user && group ? find_owner(user->c_str(), group->c_str()) : std::nullopt;
}

int change_owner(FileOwner owner, const char* path, int fd) {
  return path ? chown(path, owner.user, owner.group) : fchown(fd, owner.user, owner.group);
}

void give_to_server(int fd) {
  if (const auto owner = server_owner()) change_owner(*owner, nullptr, fd);
}

void give_to_server(const char* path) {
  if (const auto owner = server_owner()) change_owner(*owner, path, -1);
}

}  // namespace drovane::config

using namespace drovane::config;

int config_set_file_ownership(const char* user, const char* group, const char* path, int fd) noexcept {
  const auto owner = find_owner(user, group);
  return owner ? change_owner(*owner, path, fd) : 0;
}
