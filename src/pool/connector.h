#pragma once

#include <chrono>
#include <string>

#include "ldap/connection.h"

namespace drovane::pool {

// What local.ldapconnecttimeout says now; 0 or less is no limit.
std::chrono::seconds configured_connect_timeout();

// What local.ldapsearchtimeout says now, 60 when it is not set; 0 or less is no limit.
int configured_search_seconds();

// How long the library waits for a request of its own whose limit is `seconds`: that long, or 60 seconds
// when it is 0 or less, since nothing the library asks for itself may wait without end.
std::chrono::seconds own_request_limit(int seconds);

// How a pool's connections are made. It never changes once the pool exists.
struct Connector {
  ldap::Credentials credentials;
  std::string host;
  int port;
  bool ssl;
  int sizelimit;
  int timelimit;
  int refhops;
  int deref;
  int version;
  std::chrono::seconds connect_timeout;

  // Connects to the pool's directory and binds, within `deadline`. A failure is logged.
  int connect(ldap::Connection& connection, const ldap::Deadline& deadline) const;

  // Makes a handle with the pool's options, but without its credentials, for any server. With a deadline it
  // is connected before it.
  int open_anonymous(const std::string& hosts, int default_port, ldap::Connection& connection,
                     const ldap::Deadline& deadline = {}) const;
};

}  // namespace drovane::pool
