#pragma once

#include <optional>

#include "config/file_owner.h"

namespace drovane::server {

// Who local.serveruid and local.servergid named in the configuration file at start-up.
std::optional<config::FileOwner> owner_at_startup();

}  // namespace drovane::server
