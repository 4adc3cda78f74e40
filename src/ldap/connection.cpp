#include "ldap/connection.h"

#include <openldap.h>
#include <poll.h>

#include <mutex>

#include "base/text.h"
#include "ldap/quiet_writes.h"
#include "ldap/url.h"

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

berval to_berval(std::string_view text) {
  return {.bv_len = text.size(), .bv_val = const_cast<char*>(text.data())};
}

int simple_bind(LDAP* handle, const char* dn, std::string_view password,
                std::optional<std::chrono::seconds> limit) {
  berval credential = to_berval(password);
  int message_id = 0;
  const int sent = ldap_sasl_bind(handle, dn, LDAP_SASL_SIMPLE, &credential, nullptr, nullptr, &message_id);
  if (sent != LDAP_SUCCESS) return from_native(sent);

  timeval wait = to_timeval(limit.value_or(std::chrono::seconds::zero()));
  LDAPMessage* message = nullptr;
  const int type = ldap_result(handle, message_id, LDAP_MSG_ALL, limit ? &wait : nullptr, &message);
  const LdapResult answer(message);
  if (type < 0) return last_error(handle);
  if (type == 0) {
    ldap_abandon_ext(handle, message_id, nullptr, nullptr);
    return DROVANE_LDAP_TIMEOUT;
  }
  return from_native(ldap_result2error(handle, answer.get(), 0));
}

int rebind_proc(LDAP* handle, const char*, ber_tag_t, ber_int_t, void* argument) noexcept {
  const auto& credentials = *static_cast<const Credentials*>(argument);
  return simple_bind(handle, credentials.dn.c_str(), credentials.password.view(), credentials.bind_limit);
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

std::vector<Server> Connection::servers() const {
  char* list = nullptr;
  ldap_get_option(handle(), LDAP_OPT_URI, &list);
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

bool Connection::closed_by_peer() const {
  pollfd socket = {.fd = -1, .events = POLLRDHUP, .revents = 0};
  ldap_get_option(handle(), LDAP_OPT_DESC, &socket.fd);
  return socket.fd < 0 || poll(&socket, 1, 0) > 0;
}

void Connection::follow_referrals_as(const Credentials& credentials) {
  ldap_set_rebind_proc(handle(), rebind_proc, const_cast<Credentials*>(&credentials));
}

void Connection::limit_connect_time(std::chrono::seconds limit) {
  set_time_option(handle(), LDAP_OPT_NETWORK_TIMEOUT, limit);
}

void Connection::limit_answer_time(std::chrono::seconds limit) {
  set_time_option(handle(), LDAP_OPT_TIMEOUT, limit);
}

int Connection::bind(const char* dn, const char* password, std::optional<std::chrono::seconds> limit) {
  return simple_bind(handle(), dn, or_empty(password), limit);
}

int Connection::check_password(const char* dn, std::string_view password) {
  if (password.empty() || password.find('\0') != std::string_view::npos) return LDAP_INVALID_CREDENTIALS;
  return simple_bind(handle(), dn, password, std::nullopt);
}

int Connection::search(const Search& search, LdapResult& result) {
  LDAPMessage* message = nullptr;
  const int code = call_search<ldap_search_ext_s>(handle(), search, &message);
  result.reset(message);
  return code;
}

int Connection::add(const char* dn, LDAPMod** attributes) {
  return from_native(ldap_add_ext_s(handle(), or_empty(dn), attributes, nullptr, nullptr));
}

int Connection::modify(const char* dn, LDAPMod** changes) {
  return from_native(ldap_modify_ext_s(handle(), or_empty(dn), changes, nullptr, nullptr));
}

int Connection::rename(const char* dn, const char* new_rdn, bool delete_old_rdn) {
  return from_native(
      ldap_rename_s(handle(), or_empty(dn), or_empty(new_rdn), nullptr, delete_old_rdn, nullptr, nullptr));
}

int Connection::remove(const char* dn) {
  return from_native(ldap_delete_ext_s(handle(), or_empty(dn), nullptr, nullptr));
}

int Connection::compare(const char* dn, const char* attribute, const char* value) {
  berval bytes = to_berval(or_empty(value));
  return from_native(
      ldap_compare_ext_s(handle(), or_empty(dn), or_empty(attribute), &bytes, nullptr, nullptr));
}

int Connection::start_search(const Search& search, int& message_id) {
  return call_search<ldap_search_ext>(handle(), search, &message_id);
}

int Connection::start_add(const char* dn, LDAPMod** attributes, int& message_id) {
  return from_native(ldap_add_ext(handle(), or_empty(dn), attributes, nullptr, nullptr, &message_id));
}

int Connection::start_modify(const char* dn, LDAPMod** changes, int& message_id) {
  return from_native(ldap_modify_ext(handle(), or_empty(dn), changes, nullptr, nullptr, &message_id));
}

int Connection::start_remove(const char* dn, int& message_id) {
  return from_native(ldap_delete_ext(handle(), or_empty(dn), nullptr, nullptr, &message_id));
}

int Connection::start_compare(const char* dn, const char* attribute, const char* value, int& message_id) {
  berval bytes = to_berval(or_empty(value));
  return from_native(
      ldap_compare_ext(handle(), or_empty(dn), or_empty(attribute), &bytes, nullptr, nullptr, &message_id));
}

void Connection::abandon(int message_id) { ldap_abandon_ext(handle(), message_id, nullptr, nullptr); }

}  // namespace drovane::ldap
