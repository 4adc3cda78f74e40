#include "ldap/connection.h"

#include <openldap.h>

#include <cstring>
#include <mutex>

#include "base/text.h"
#include "ldap/quiet_writes.h"

namespace drovane::ldap {
namespace {

timeval to_timeval(std::chrono::seconds duration) { return {.tv_sec = duration.count(), .tv_usec = 0}; }

void set_time_option(LDAP* handle, int option, std::chrono::seconds limit) {
  if (limit <= std::chrono::seconds::zero()) return;
  const timeval value = to_timeval(limit);
  ldap_set_option(handle, option, &value);
}

// libldap's two search calls differ only in their last argument, and change none of the others. A null base
// would be replaced with whatever the host's ldap.conf names.
template <auto Call, typename Out>
int call_search(LDAP* handle, const Search& search, Out* out) {
  return from_native(Call(handle, or_empty(search.base), search.scope, search.filter,
                          const_cast<char**>(search.attributes), search.names_only, search.server_controls,
                          search.client_controls, const_cast<timeval*>(search.timeout), search.size_limit,
                          out));
}

}  // namespace

void initialize_client_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    int version = 0;
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  });
}

Connection Connection::open(const char* hosts, int port) {
  initialize_client_library();
  Connection connection(ldap_init(is_null_or_empty(hosts) ? "localhost" : hosts, port ? port : LDAP_PORT));
  if (connection && !connection.set_defaults()) connection.close();
  return connection;
}

Connection Connection::adopt(UniqueFd socket, const char* url) {
  initialize_client_library();
  LDAP* handle = nullptr;
  if (ldap_init_fd(socket.get(), LDAP_PROTO_TCP, url, &handle) != LDAP_SUCCESS) return {};
  socket.release();
  Connection connection(handle);
  if (!quiet_present_socket(handle) || !connection.set_defaults()) connection.close();
  return connection;
}

bool Connection::set_defaults() {
  const int version = LDAP_VERSION3;
  return ldap_set_option(handle(), LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
         ldap_set_option(handle(), LDAP_OPT_RESTART, LDAP_OPT_ON) == LDAP_OPT_SUCCESS &&
         quiet_future_sockets(handle());
}

void Connection::limit_connect_time(std::chrono::seconds limit) {
  set_time_option(handle(), LDAP_OPT_NETWORK_TIMEOUT, limit);
}

void Connection::limit_answer_time(std::chrono::seconds limit) {
  set_time_option(handle(), LDAP_OPT_TIMEOUT, limit);
}

int Connection::bind(const char* dn, const char* password, std::optional<std::chrono::seconds> limit) {
  berval credential = {.bv_len = std::strlen(or_empty(password)), .bv_val = const_cast<char*>(password)};
  int message_id = 0;
  const int sent = ldap_sasl_bind(handle(), dn, LDAP_SASL_SIMPLE, &credential, nullptr, nullptr, &message_id);
  if (sent != LDAP_SUCCESS) return from_native(sent);

  timeval wait = to_timeval(limit.value_or(std::chrono::seconds::zero()));
  LDAPMessage* message = nullptr;
  const int type = ldap_result(handle(), message_id, LDAP_MSG_ALL, limit ? &wait : nullptr, &message);
  const LdapResult answer(message);
  if (type < 0) return last_error(handle());
  if (type == 0) {
    ldap_abandon_ext(handle(), message_id, nullptr, nullptr);
    return DROVANE_LDAP_TIMEOUT;
  }
  return from_native(ldap_result2error(handle(), answer.get(), 0));
}

int Connection::search(const Search& search, LdapResult& result) {
  LDAPMessage* message = nullptr;
  const int code = call_search<ldap_search_ext_s>(handle(), search, &message);
  result.reset(message);
  return code;
}

int Connection::start_search(const Search& search, int& message_id) {
  return call_search<ldap_search_ext>(handle(), search, &message_id);
}

int Connection::add(const char* dn, LDAPMod** attributes) {
  return from_native(ldap_add_ext_s(handle(), or_empty(dn), attributes, nullptr, nullptr));
}

int Connection::modify(const char* dn, LDAPMod** changes) {
  return from_native(ldap_modify_ext_s(handle(), or_empty(dn), changes, nullptr, nullptr));
}

}  // namespace drovane::ldap
