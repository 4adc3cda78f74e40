#include "pool/pool.h"

#include <drovane/log.h>

#include <algorithm>

#include "base/assertion.h"
#include "config/settings.h"

namespace drovane::pool {
namespace {

using namespace std::chrono_literals;

// How long a thread waits for others that are connecting, unless there is a connect time-out.
constexpr std::chrono::seconds kDefaultPatience = 60s;

// A lifetime beyond this is as good as none, and the clock could not hold every such value.
constexpr std::chrono::years kLongestLifetime(100);

bool tracing_enabled() {
  static const bool traceconn = config::switch_setting("local.ldaptrace", false);
  return traceconn;
}

}  // namespace

int Lease::settle(ldap::Completion completion) {
  int code = completion.code;
  // libldap passes on the notice with which a server closes an idle connection as if it were the answer.
  if (code == LDAP_UNAVAILABLE && connection().closed_by_peer()) code = DROVANE_LDAP_SERVER_DOWN;
  const bool failed_here = !detour_ && !completion.timed_out_elsewhere;
  if ((code == DROVANE_LDAP_SERVER_DOWN || code == DROVANE_LDAP_TIMEOUT) && failed_here)
    pool_->invalidate_conn(*conn_);
  return code;
}

void Lease::release() {
  detour_.close();
  if (conn_) pool_->release_conn(*std::exchange(conn_, nullptr));
}

Pool::Pool(Connector connector, const char* base, size_t max_conn, std::chrono::minutes refresh)
    : LdPoolCtx{.fns = &poolobj, .basedn = nullptr},
      connector_(std::move(connector)),
      basedn_(copy_string_or_null(base)),
      max_conn_(max_conn),
      refresh_(refresh),
      timeout_{.tv_sec = connector_.timelimit, .tv_usec = 0},
      traceconn_(tracing_enabled()) {
  basedn = basedn_.get();
}

Pool::~Pool() {
  while (!conn_list_.empty()) remove_conn(*conn_list_.back());
}

Pool& Pool::of(LdPoolCtx* pool) {
  DROVANE_ASSERT_AS(pool, "pool != NULL");
  return *static_cast<Pool*>(pool);
}

int Pool::total_ops() const {
  const std::lock_guard lock(crit_);
  return static_cast<int>(std::ranges::count_if(conn_list_, &LdPoolConn::busy));
}

int Pool::valid() const { return static_cast<int>(std::ranges::count_if(conn_list_, &LdPoolConn::valid)); }

int Pool::add_first_connection() {
  Removed none;
  std::unique_lock lock(crit_);
  return new_conn(lock, none, {});
}

// Only one thread at a time connects, and the others wait for it; but none beyond its own deadline.
int Pool::access_pool_get(Lease& lease, const ldap::Deadline& own_deadline) {
  Removed removed;
  std::unique_lock lock(crit_);
  Clock::time_point now = Clock::now();
  const auto deadline = own_deadline.or_before(
      now + (connector_.connect_timeout > 0s ? connector_.connect_timeout : kDefaultPatience));

  std::optional<int> failure;
  for (;; now = Clock::now()) {
    if (LdPoolConn* idle = find_idle(now, removed)) return lend(*idle, /*reused=*/true, lease);
    if (failure || conn_list_.size() == max_conn_ || now >= deadline) break;
    if (creating_) {
      cond_.wait_until(lock, deadline);
    } else if (const int code = new_conn(lock, removed, own_deadline)) {
      failure = code;  // one more look, since a connection may have come back meanwhile
    } else {
      return lend(*conn_list_.back(), /*reused=*/false, lease);
    }
  }
  hvlog(nullptr, HVLOG_DEBUG, "ldappool::access_pool_get %d/%d valid connections", valid(), curr_conn());
  return failure.value_or(LDAP_BUSY);
}

// Starts after the connection that was lent last, so that all of them stay in use.
LdPoolConn* Pool::find_idle(Clock::time_point now, Removed& removed) {
  size_t slot = selector_ + 1;
  for (size_t examined = 0; examined < conn_list_.size();) {
    slot %= conn_list_.size();
    LdPoolConn& conn = *conn_list_[slot];
    if (conn.valid && conn.expiry <= now) {
      if (traceconn_) hvlog(nullptr, HVLOG_DEBUG, "cnx %d expired", static_cast<int>(slot));
      if (!conn.busy) {
        removed.push_back(remove_conn(conn));
        examined = 0;  // the removal has reordered the list
        continue;
      }
      mark_invalid(conn);
    }
    if (conn.valid && !conn.busy) return &conn;
    ++slot;
    ++examined;
  }
  return nullptr;
}

// One thread at a time connects, and without the lock.
int Pool::new_conn(std::unique_lock<std::mutex>& lock, Removed& removed, const ldap::Deadline& deadline) {
  auto conn = std::make_unique<LdPoolConn>();
  creating_ = true;
  lock.unlock();
  removed.clear();
  const int code = connector_.connect(conn->ld, deadline);
  lock.lock();
  creating_ = false;
  cond_.notify_all();
  if (code != LDAP_SUCCESS) return code;

  DROVANE_ASSERT_AS(conn_list_.size() < max_conn_, "pool->curr_conn < pool->max_conn");
  conn->expiry = choose_expiry();
  conn->index = conn_list_.size();
  conn_list_.push_back(std::move(conn));
  if (traceconn_)
    hvlog(nullptr, HVLOG_DEBUG, "ldappool::new_conn. now %d curr, %d valid", curr_conn(), valid());
  return LDAP_SUCCESS;
}

// At random, so that connections that were opened together do not all go together.
Clock::time_point Pool::choose_expiry() {
  if (refresh_ < 0min || refresh_ > kLongestLifetime) return Clock::time_point::max();
  const auto longest = std::chrono::seconds(refresh_).count();
  return Clock::now() + std::chrono::seconds(std::uniform_int_distribution(longest / 2, longest)(random_));
}

int Pool::lend(LdPoolConn& conn, bool reused, Lease& lease) {
  conn.busy = true;
  selector_ = conn.index;
  lease.pool_ = this;
  lease.conn_ = &conn;
  lease.reused_ = reused;
  return LDAP_SUCCESS;
}

void Pool::invalidate_conn(LdPoolConn& conn) {
  const std::lock_guard lock(crit_);
  if (conn.valid) mark_invalid(conn);
}

void Pool::mark_invalid(LdPoolConn& conn) {
  if (traceconn_) {
    hvlog(nullptr, HVLOG_DEBUG, "ldappool::invalid(%d). %d curr, %d valid", static_cast<int>(conn.index),
          curr_conn(), valid());
  }
  conn.valid = false;
}

void Pool::release_conn(LdPoolConn& conn) {
  std::unique_ptr<LdPoolConn> removed;
  const std::lock_guard lock(crit_);
  DROVANE_ASSERT_AS(conn.busy, "conn->virtual_cnt > 0");
  conn.busy = false;
  if (!conn.valid) removed = remove_conn(conn);
}

// The last connection moves into the slot.
std::unique_ptr<LdPoolConn> Pool::remove_conn(LdPoolConn& conn) {
  const size_t slot = conn.index;
  conn_list_.back()->index = slot;
  std::swap(conn_list_[slot], conn_list_.back());
  std::unique_ptr<LdPoolConn> removed = std::move(conn_list_.back());
  conn_list_.pop_back();
  if (selector_ == conn_list_.size() && selector_ > 0) --selector_;
  if (traceconn_) {
    hvlog(nullptr, HVLOG_DEBUG, "ldappool::remove_conn(%d). now: %d curr, %d valid", static_cast<int>(slot),
          curr_conn(), valid());
  }
  return removed;
}

}  // namespace drovane::pool
