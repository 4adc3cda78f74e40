#pragma once

#include <chrono>
#include <span>

#include "ldap/connection.h"

namespace drovane::pool {

// Connects to the first of `servers` that answers, giving each of their addresses `limit`. False when none
// does, with the reason for the last one in errno.
ldap::Connection connect_with_timeout(std::span<const ldap::Server> servers, std::chrono::seconds limit);

}  // namespace drovane::pool
