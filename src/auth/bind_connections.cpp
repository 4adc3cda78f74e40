#include "auth/bind_connections.h"

#include <drovane/platform/runtime.h>

namespace drovane::auth {
namespace {

// The first retry is immediate: most often the server has only closed an idle connection.
constexpr unsigned kSecondsBeforeRetry[] = {0, 1, 2, 4};

}  // namespace

void BindConnections::open_all() {
  for (Slot& slot : slots_) {
    const std::lock_guard lock(slot.mutex);
    slot.connection = open_();
  }
}

int BindConnections::check_password(const char* dn, std::string_view password) {
  Slot& slot = slots_[auth_slot_counter_.fetch_add(1, std::memory_order_relaxed) % slots_.size()];
  const std::lock_guard lock(slot.mutex);

  int code = try_once(slot.connection, dn, password);
  for (const unsigned seconds : kSecondsBeforeRetry) {
    if (code != DROVANE_LDAP_SERVER_DOWN) break;
    ovra_sleep(seconds);
    code = try_once(slot.connection, dn, password);
  }
  return code;
}

int BindConnections::try_once(ldap::Connection& connection, const char* dn, std::string_view password) {
  if (!connection) {
    connection = open_();
    if (!connection) return LDAP_OPERATIONS_ERROR;
    connection.limit_connect_time(ldap::kBindLimit);
  }
  const int code = connection.check_password(dn, password);
  // A bind that got no answer may still be under way there, so the connection cannot serve the next one.
  if (code == DROVANE_LDAP_SERVER_DOWN || code == DROVANE_LDAP_TIMEOUT) connection.close();
  return code;
}

void BindConnections::close_all() {
  const auto deadline = std::chrono::steady_clock::now() + ldap::kBindLimit;
  for (Slot& slot : slots_) {
    const std::unique_lock lock(slot.mutex, deadline);
    if (lock) slot.connection.close();
  }
}

}  // namespace drovane::auth
