#pragma once

#include <chrono>
#include <span>

#include "ldap/connection.h"

namespace drovane::pool {

// Connects to the first of `servers` that answers, giving each of their addresses `limit`, and none of them
// time past `deadline`. False when none does, with the reason for the last one in errno.
ldap::Connection connect_with_timeout(std::span<const ldap::Server> servers, std::chrono::seconds limit,
                                      const ldap::Deadline& deadline = {});

}  // namespace drovane::pool
