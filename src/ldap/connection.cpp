#include "ldap/connection.h"

#include <openldap.h>
#include <poll.h>

#include <mutex>

#include "base/text.h"
#include "ldap/exchange.h"
#include "ldap/quiet_writes.h"
#include "ldap/url.h"

namespace drovane::ldap {
namespace {

void set_time_option(LDAP* handle, int option, std::chrono::microseconds limit) {
  if (limit <= std::chrono::microseconds::zero()) return;
  const timeval value = to_timeval(limit);
  ldap_set_option(handle, option, &value);
}

int simple_bind(LDAP* handle, const char* dn, std::string_view password,
                std::optional<std::chrono::microseconds> limit) {
  berval credential = to_berval(password);
  int message_id = 0;
  const int sent = ldap_sasl_bind(handle, dn, LDAP_SASL_SIMPLE, &credential, nullptr, nullptr, &message_id);
  if (sent != LDAP_SUCCESS) return from_native(sent);

  timeval wait = to_timeval(limit.value_or(std::chrono::microseconds::zero()));
  LDAPMessage* message = nullptr;
  const int type = ldap_result(handle, message_id, LDAP_MSG_ALL, limit ? &wait : nullptr, &message);
  const LdapResult answer(message);
  if (type < 0) return failure_of(handle);
  if (type == 0) {
    ldap_abandon_ext(handle, message_id, nullptr, nullptr);
    return DROVANE_LDAP_TIMEOUT;
  }
  return code_of_result(handle, answer.get());
}

}  // namespace

void initialize_client_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    int version = 0;
    ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version);
  });
}

std::vector<Server> servers_of(LDAP* handle) {
  char* list = nullptr;
  ldap_get_option(handle, LDAP_OPT_URI, &list);
  const LdapString owner(list);

  std::vector<Server> servers;
  for (const std::string_view piece : split(or_empty(list), ' ')) {
    const std::string text(piece);
    if (const LdapUrl url = parse_url(text.c_str())) {
      servers.push_back({.host = or_empty(url->lud_host), .port = url->lud_port, .url = text});
    }
  }
  return servers;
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

bool Connection::closed_by_peer() const {
  pollfd socket = {.fd = -1, .events = POLLRDHUP, .revents = 0};
  ldap_get_option(handle(), LDAP_OPT_DESC, &socket.fd);
  return socket.fd < 0 || poll(&socket, 1, 0) > 0;
}

void Connection::limit_connect_time(std::chrono::microseconds limit) {
  set_time_option(handle(), LDAP_OPT_NETWORK_TIMEOUT, limit);
}

void Connection::limit_answer_time(std::chrono::seconds limit) {
  set_time_option(handle(), LDAP_OPT_TIMEOUT, limit);
}

int Connection::bind(const char* dn, const char* password, std::optional<std::chrono::microseconds> limit) {
  return simple_bind(handle(), dn, or_empty(password), limit);
}

int Connection::bind(const Credentials& credentials, const Deadline& deadline) {
  if (deadline.passed()) return DROVANE_LDAP_TIMEOUT;
  return simple_bind(handle(), credentials.dn.c_str(), credentials.password.view(),
                     deadline.left(credentials.bind_limit));
}

int Connection::check_password(const char* dn, std::string_view password) {
  if (password.empty() || password.find('\0') != std::string_view::npos) return LDAP_INVALID_CREDENTIALS;
  return simple_bind(handle(), dn, password, kBindLimit);
}

int Connection::search(const Search& search, LdapResult& result) {
  return perform(search_request(search), referral_policy_, Deadline::after(search.timeout), result).code;
}

int Connection::add(const char* dn, LDAPMod** attributes) { return perform(add_request(dn, attributes)); }

int Connection::modify(const char* dn, LDAPMod** changes) { return perform(modify_request(dn, changes)); }

int Connection::rename(const char* dn, const char* new_rdn, bool delete_old_rdn) {
  return perform(rename_request(dn, new_rdn, delete_old_rdn));
}

int Connection::remove(const char* dn) { return perform(remove_request(dn)); }

int Connection::compare(const char* dn, const char* attribute, const char* value) {
  return perform(compare_request(dn, attribute, value));
}

int Connection::perform(Request request) {
  LdapResult result;
  return perform(std::move(request), referral_policy_, {}, result).code;
}

Completion Connection::perform(Request request, const ReferralPolicy& policy, const Deadline& deadline,
                               LdapResult& result) {
  Exchange exchange(handle(), policy, std::move(request));
  const int code = exchange.run(deadline, result);
  return {.code = code, .timed_out_elsewhere = exchange.timed_out_elsewhere()};
}

}  // namespace drovane::ldap
