#pragma once

#include <optional>
#include <string>

#include "config/file_owner.h"

namespace drovane::server {

// configmsg_init(), for any list of server roots.
int start_up(const std::string& roots_file, const char* path, int flags);

// Who local.serveruid and local.servergid named in the configuration file at start-up.
std::optional<config::FileOwner> owner_at_startup();

}  // namespace drovane::server
