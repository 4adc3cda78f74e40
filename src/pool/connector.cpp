#include "pool/connector.h"

#include <drovane/ldap_pool.h>
#include <drovane/log.h>

#include "config/settings.h"
#include "pool/timed_connect.h"

namespace drovane::pool {
namespace {

using namespace std::chrono_literals;

// A negative limit, LDPOOL_DEFAULT among them, is left to libldap, which has none; a server refuses a search
// that names one.
void set_limit(LDAP* handle, int option, int value) {
  if (value >= 0) ldap_set_option(handle, option, &value);
}

void set_options(const Connector& connector, LDAP* handle) {
  ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &connector.version);
  ldap_set_option(handle, LDAP_OPT_DEREF, &connector.deref);
  set_limit(handle, LDAP_OPT_SIZELIMIT, connector.sizelimit);
  set_limit(handle, LDAP_OPT_TIMELIMIT, connector.timelimit);
  ldap_set_option(handle, LDAP_OPT_REFERRALS, connector.refhops != 0 ? LDAP_OPT_ON : LDAP_OPT_OFF);
}

int connect_and_bind(const Connector& connector, ldap::Connection& connection,
                     const ldap::Deadline& deadline) {
  if (connector.ssl) return DROVANE_LDAP_CONNECT_ERROR;
  if (const int code = connector.open_anonymous(connector.host, connector.port, connection, deadline))
    return code;
  connection.referral_policy().credentials = &connector.credentials;
  return connection.bind(connector.credentials, deadline);
}

}  // namespace

int configured_search_seconds() {
  constexpr int kDefaultSearchSeconds = 60;
  return config::int_setting("local.ldapsearchtimeout", kDefaultSearchSeconds);
}

std::chrono::seconds own_request_limit(int seconds) {
  constexpr std::chrono::seconds kFloor = 60s;
  return seconds > 0 ? std::chrono::seconds(seconds) : kFloor;
}

std::chrono::seconds configured_connect_timeout() {
  return std::chrono::seconds(config::int_setting("local.ldapconnecttimeout", 0));
}

int Connector::connect(ldap::Connection& connection, const ldap::Deadline& deadline) const {
  errno = 0;
  const int code = connect_and_bind(*this, connection, deadline);
  if (code != LDAP_SUCCESS) {
    hvlog(nullptr, HVLOG_DEBUG, "ldappool::new_conn failed: %s %m", ldap::error_text(code));
    connection.close();
  }
  return code;
}

int Connector::open_anonymous(const std::string& hosts, int default_port, ldap::Connection& connection,
                              const ldap::Deadline& deadline) const {
  // A wait for a connect beyond this is as good as none.
  constexpr std::chrono::seconds kNoLimit = std::chrono::hours(24);

  connection = ldap::Connection::open(hosts.c_str(), default_port);
  if (!connection) return LDAP_OPERATIONS_ERROR;

  // A pool that was made with a limit follows later changes of it.
  const std::chrono::seconds limit = connect_timeout > 0s ? configured_connect_timeout() : 0s;
  if (limit > 0s || deadline.is_set()) {
    connection =
        connect_with_timeout(ldap::servers_of(connection.handle()), limit > 0s ? limit : kNoLimit, deadline);
    if (!connection) return deadline.passed() ? DROVANE_LDAP_TIMEOUT : DROVANE_LDAP_SERVER_DOWN;
    connection.limit_connect_time(limit);  // for referrals
  }
  set_options(*this, connection.handle());
  if (refhops > 0) connection.referral_policy().hop_limit = refhops;
  return LDAP_SUCCESS;
}

}  // namespace drovane::pool
