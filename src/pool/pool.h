#pragma once

#include <drovane/ldap_pool.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "base/c_memory.h"
#include "pool/connector.h"

namespace drovane::pool {

using Clock = std::chrono::steady_clock;

class Pool;

struct LdPoolConn {
  ldap::Connection ld;
  Clock::time_point expiry;
  size_t index = 0;  // its slot in the pool's list
  bool busy = false;
  bool valid = true;  // else it has failed or expired, and goes when it is given back
};

// The use of one of a pool's connections, which goes back with the lease.
class Lease {
 public:
  Lease() = default;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { release(); }

  ldap::Connection& connection() { return detour_ ? detour_ : conn_->ld; }

  // Sends the lease's requests to another server, whose failures say nothing about the pool's connection.
  void divert(ldap::Connection other) { detour_ = std::move(other); }

  // Whether the connection was lying in the pool, so that another one might do better.
  bool reused() const { return reused_; }

  // Takes the outcome of a call on the connection, retires the connection if that calls for it, and returns
  // the code for the caller.
  int settle(ldap::Completion completion);

  // Runs `request` on the connection until `deadline`. The code still needs settle().
  ldap::Completion perform(ldap::Request request, const ldap::ReferralPolicy& policy,
                           const ldap::Deadline& deadline, ldap::LdapResult& result) {
    return connection().perform(std::move(request), policy, deadline, result);
  }
  ldap::Completion perform(ldap::Request request, const ldap::Deadline& deadline, ldap::LdapResult& result) {
    return connection().perform(std::move(request), deadline, result);
  }

  void release();

 private:
  friend class Pool;

  Pool* pool_ = nullptr;
  LdPoolConn* conn_ = nullptr;
  bool reused_ = false;
  ldap::Connection detour_;
};

class Pool : public LdPoolCtx {
 public:
  // Connections live between half of `refresh` and all of it, or for good when it is negative.
  Pool(Connector connector, const char* base, size_t max_conn, std::chrono::minutes refresh);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  static Pool& of(LdPoolCtx* pool);

  const Connector& connector() const { return connector_; }

  // How long to wait for a search; null for no limit.
  const timeval* timeout_ptr() const { return timeout_.tv_sec > 0 ? &timeout_ : nullptr; }

  // How long the library waits for a request of its own: the pool's time limit, which is never none.
  std::chrono::seconds own_request_limit() const { return pool::own_request_limit(connector_.timelimit); }

  int total_ops() const;

  int add_first_connection();

  // Fills the empty `lease` with an idle connection or a new one. Neither waiting for another thread's new
  // connection nor making one goes past `deadline`.
  int access_pool_get(Lease& lease, const ldap::Deadline& deadline = {});

  // Runs `request`, which takes the lease and returns an ldap::Completion, until a connection turns out to be
  // alive or `deadline` passes. The lease then still holds that connection.
  template <typename Request>
  int run(Lease& lease, const ldap::Deadline& deadline, const Request& request) {
    // Other threads may keep adding connections, so the attempts are counted as well.
    for (size_t failed = 0;; ++failed) {
      if (const int code = access_pool_get(lease, deadline)) return code;
      const int code = lease.settle(request(lease));
      if (code != DROVANE_LDAP_SERVER_DOWN || !lease.reused() || failed == max_conn_ || deadline.passed())
        return code;
      lease.release();
    }
  }

  template <typename Request>
  int run(const ldap::Deadline& deadline, const Request& request) {
    Lease lease;
    return run(lease, deadline, request);
  }

 private:
  friend class Lease;

  // Closing a connection writes to the network, so those that leave the list wait here for the lock to go.
  using Removed = std::vector<std::unique_ptr<LdPoolConn>>;

  void invalidate_conn(LdPoolConn& conn);
  void release_conn(LdPoolConn& conn);

  // These need the lock.
  LdPoolConn* find_idle(Clock::time_point now, Removed& removed);
  int new_conn(std::unique_lock<std::mutex>& lock, Removed& removed, const ldap::Deadline& deadline);
  Clock::time_point choose_expiry();
  int lend(LdPoolConn& conn, bool reused, Lease& lease);
  void mark_invalid(LdPoolConn& conn);
  std::unique_ptr<LdPoolConn> remove_conn(LdPoolConn& conn);
  int curr_conn() const { return static_cast<int>(conn_list_.size()); }
  int valid() const;

  const Connector connector_;
  const CString basedn_;
  const size_t max_conn_;
  const std::chrono::minutes refresh_;
  const timeval timeout_;
  const bool traceconn_;

  mutable std::mutex crit_;
  std::condition_variable cond_;  // signalled when `creating_` is cleared
  std::vector<std::unique_ptr<LdPoolConn>> conn_list_;
  size_t selector_ = 0;  // the slot that was lent last
  bool creating_ = false;
  std::minstd_rand random_{std::random_device()()};
};

}  // namespace drovane::pool
