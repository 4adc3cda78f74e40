#include "ldap/referral.h"

#include <algorithm>

#include "base/c_memory.h"
#include "base/text.h"
#include "ldap/url.h"

namespace drovane::ldap {
namespace {

std::string server_of(const LDAPURLDesc& url) {
  return to_lower(concat(url.lud_scheme, "://", bracket_if_ipv6(or_empty(url.lud_host)), ':',
                         std::to_string(url.lud_port)));
}

// A handle with a list of servers does not tell which one it reached, and a replica may refer to the next.
bool is_only_server(const std::string& server, LDAP* handle) {
  const std::vector<Server> own = servers_of(handle);
  const LdapUrl url = own.size() == 1 ? parse_url(own.front().url.c_str()) : nullptr;
  return url && server_of(*url) == server;
}

// The parser gives a URL without a scope the base scope.
bool names_a_scope(std::string_view url) {
  const size_t attributes = url.find('?');
  const size_t scope = attributes == url.npos ? url.npos : url.find('?', attributes + 1);
  return scope != url.npos && scope + 1 < url.size() && url[scope + 1] != '?';
}

void copy_options(LDAP* from, LDAP* to) {
  for (const int option :
       {LDAP_OPT_PROTOCOL_VERSION, LDAP_OPT_DEREF, LDAP_OPT_SIZELIMIT, LDAP_OPT_TIMELIMIT}) {
    int value = 0;
    if (ldap_get_option(from, option, &value) == LDAP_OPT_SUCCESS) ldap_set_option(to, option, &value);
  }
  timeval* answer_limit = nullptr;
  ldap_get_option(from, LDAP_OPT_TIMEOUT, &answer_limit);
  if (const Handle<timeval, ldap_memfree> owner{answer_limit})
    ldap_set_option(to, LDAP_OPT_TIMEOUT, answer_limit);
}

// Nothing makes a server that a referral names take the connection: it gets no longer than for a bind.
std::chrono::microseconds connect_limit(LDAP* home) {
  std::chrono::microseconds limit = kBindLimit;
  timeval* own = nullptr;
  ldap_get_option(home, LDAP_OPT_NETWORK_TIMEOUT, &own);
  if (const Handle<timeval, ldap_memfree> owner{own}; own && own->tv_sec >= 0) {
    limit = std::min(limit, std::chrono::seconds(own->tv_sec) + std::chrono::microseconds(own->tv_usec));
  }
  return limit;
}

}  // namespace

std::vector<std::string> referral_urls(LDAP* handle, LDAPMessage* message) {
  char** list = nullptr;
  if (ldap_msgtype(message) == LDAP_RES_SEARCH_REFERENCE) {
    ldap_parse_reference(handle, message, &list, nullptr, /*freeit=*/0);
  } else {
    ldap_parse_result(handle, message, nullptr, nullptr, nullptr, &list, nullptr, /*freeit=*/0);
  }
  const LdapValues owner(list);
  const auto urls = until_null(list);
  return {urls.begin(), urls.end()};
}

std::vector<std::string> version2_referral_urls(LDAP* handle, LDAPMessage* result) {
  constexpr std::string_view kHeading = "Referral:\n";
  char* message = nullptr;
  ldap_parse_result(handle, result, nullptr, nullptr, &message, nullptr, nullptr, /*freeit=*/0);
  const LdapString owner(message);
  const std::string_view text = or_empty(message);
  const size_t heading = text.find(kHeading);
  if (heading == text.npos) return {};
  const auto lines = split(text.substr(heading + kHeading.size()), '\n');
  return {lines.begin(), lines.end()};
}

std::optional<Destination> resolve_referral(const std::string& url, Destination implied, LDAP* home) {
  const LdapUrl parts = parse_url(url.c_str());
  if (!parts || parts->lud_crit_exts != 0) return std::nullopt;
  if (!is_null_or_empty(parts->lud_host)) {
    implied.server = server_of(*parts);
    if (is_only_server(implied.server, home)) implied.server.clear();
  }
  if (!is_null_or_empty(parts->lud_dn)) implied.target.dn = parts->lud_dn;
  if (names_a_scope(url)) implied.target.scope = parts->lud_scope;
  return implied;
}

Connection connect_for_referral(const std::string& server, LDAP* home, const Credentials* credentials,
                                const Deadline& deadline) {
  // libldap reads a limit of 0 as none.
  constexpr std::chrono::microseconds kLeast = std::chrono::milliseconds(1);

  Connection connection = Connection::open(nullptr, 0);
  if (!connection || ldap_set_option(connection.handle(), LDAP_OPT_URI, server.c_str()) != LDAP_OPT_SUCCESS)
    return {};
  copy_options(home, connection.handle());
  ldap_set_option(connection.handle(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  connection.limit_connect_time(std::max(deadline.left(connect_limit(home)), kLeast));
  if (deadline.passed() || ldap_connect(connection.handle()) != LDAP_SUCCESS) return {};
  if (credentials && connection.bind(*credentials, deadline) != LDAP_SUCCESS) return {};
  return connection;
}

}  // namespace drovane::ldap
