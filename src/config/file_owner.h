#pragma once

#include <sys/types.h>

#include <optional>

namespace drovane::config {

struct FileOwner {
  uid_t user;
  gid_t group;
};

// None unless both names are given and known.
std::optional<FileOwner> find_owner(const char* user, const char* group);

// Who local.serveruid and local.servergid name.
std::optional<FileOwner> server_owner();

// Changes `path`, or `fd` when `path` is null. Returns 0, or -1 with errno set.
int change_owner(FileOwner owner, const char* path, int fd);

// For a file that the instance's processes share. It stays as it is where the process may not give it away.
void give_to_server(int fd);
void give_to_server(const char* path);

}  // namespace drovane::config
