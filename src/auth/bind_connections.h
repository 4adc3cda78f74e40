#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "ldap/connection.h"

namespace drovane::auth {

// Connections that serve only to check passwords, taken in rotation by any number of threads. They stay apart
// from the pool because each is left bound as the last user.
class BindConnections {
 public:
  // Makes a handle that is not yet connected, for a slot that has none.
  using Opener = std::function<ldap::Connection()>;

  // `count` is at least 1.
  BindConnections(size_t count, Opener open) : slots_(count), open_(std::move(open)) {}

  // Makes all handles now, in place of at their first use.
  void open_all();

  // The code of Connection::check_password(); LDAP_OPERATIONS_ERROR when no handle can be made. Each attempt
  // connects and binds within ldap::kBindLimit apiece, and one that runs out drops its connection. While the
  // server is down it tries five times in seven seconds more, and others who draw the same slot wait.
  int check_password(const char* dn, std::string_view password);

  // Closes the connections, waiting for the checks under way for ldap::kBindLimit in all. A slot whose check
  // is still running then is left to it.
  void close_all();

 private:
  struct Slot {
    std::mutex mutex;
    ldap::Connection connection;
  };

  // A handle from `open_`, whose connect is bounded as a bind is.
  ldap::Connection open_slot() const;

  int try_once(ldap::Connection& connection, const char* dn, std::string_view password);

  std::vector<Slot> slots_;
  const Opener open_;
  std::atomic<uint32_t> auth_slot_counter_ = 0;
};

}  // namespace drovane::auth
