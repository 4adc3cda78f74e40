#pragma once

#include "pool/pool.h"

namespace drovane::pool {

// The search that an LDAP URL describes, and the server that it is for.
class UrlSearch {
 public:
  explicit UrlSearch(const char* text);

  // 0, or why the URL cannot be searched. The other members need a 0.
  int check() const;

  // Points into this object.
  ldap::Search search(bool names_only, const timeval* timeout) const;

  // Runs `request` as Pool::run() does, but on the server that the URL names.
  template <typename Request>
  int run(Pool& pool, Lease& lease, const ldap::Deadline& deadline, const Request& request) const {
    if (is_for(pool.connector())) return pool.run(lease, deadline, request);
    if (const int code = pool.access_pool_get(lease, deadline)) return code;
    if (const int code = divert(pool.connector(), lease, deadline)) return code;
    return lease.settle(request(lease));
  }

 private:
  bool is_for(const Connector& connector) const;
  int divert(const Connector& connector, Lease& lease, const ldap::Deadline& deadline) const;

  ldap::LdapUrl url_;
};

}  // namespace drovane::pool
