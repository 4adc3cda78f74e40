#include "auth/bind_connections.h"

#include <drovane/platform/runtime.h>

#include <thread>

namespace drovane::auth {
namespace {

// The first retry is immediate: most often the server has only closed an idle connection.
constexpr unsigned kSecondsBeforeRetry[] = {0, 1, 2, 4};

}  // namespace

void BindConnections::open_all() {
  for (Slot& slot : slots_) {
    const std::lock_guard lock(slot.mutex);
    slot.connection = open_slot();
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
  if (!connection) connection = open_slot();
  if (!connection) return LDAP_OPERATIONS_ERROR;
  const int code = connection.check_password(dn, password);
  // A bind that got no answer may still be under way there, so the connection cannot serve the next one.
  if (code == DROVANE_LDAP_SERVER_DOWN || code == DROVANE_LDAP_TIMEOUT) connection.close();
  return code;
}

// A handle connects at its first bind, which must end within the limit also when the handle was made ahead.
ldap::Connection BindConnections::open_slot() const {
  ldap::Connection connection = open_();
  if (connection) connection.limit_connect_time(ldap::kBindLimit);
  return connection;
}

// The lock is polled for, as the thread sanitizer cannot follow a timed one; at exit that costs nothing.
void BindConnections::close_all() {
  constexpr std::chrono::milliseconds kPoll(10);
  const auto deadline = std::chrono::steady_clock::now() + ldap::kBindLimit;
  for (Slot& slot : slots_) {
    std::unique_lock lock(slot.mutex, std::try_to_lock);
    while (!lock && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPoll);
      lock.try_lock();
    }
    if (lock) slot.connection.close();
  }
}

}  // namespace drovane::auth
