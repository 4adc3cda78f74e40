/*
 * Parses LDAP URLs through libldap into an owning handle, and helps to interpret and write their
 * parts.
 */
#include "ldap/url.h"

#include "base/text.h"
#include "ldap/connection.h"

namespace drovane::ldap {

LdapUrl parse_url(const char* text) {
  initialize_client_library();
  LDAPURLDesc* url = nullptr;
  return LdapUrl(text && ldap_url_parse(text, &url) == LDAP_URL_SUCCESS ? url : nullptr);
}

bool is_plain_ldap(const LDAPURLDesc& url) { return std::string_view(or_empty(url.lud_scheme)) == "ldap"; }

std::string bracket_if_ipv6(const std::string& host) {
  // "::1" becomes "[::1]", whose colons cannot be mistaken for the port's.
  return host.find(':') == std::string::npos ? host : concat('[', host, ']');
}

}  // namespace drovane::ldap
