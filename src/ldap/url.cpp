#include "ldap/url.h"

#include "ldap/connection.h"

namespace drovane::ldap {

LdapUrl parse_url(const char* text) {
  initialize_client_library();
  LDAPURLDesc* url = nullptr;
  return LdapUrl(text && ldap_url_parse(text, &url) == LDAP_URL_SUCCESS ? url : nullptr);
}

}  // namespace drovane::ldap
