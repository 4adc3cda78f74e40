#pragma once

#include <string>

#include "ldap/handles.h"

namespace drovane::ldap {

// Null for null and for text that is no LDAP URL. The host, DN, attributes and filter are null where the URL
// leaves them out; the port and the scope then have their defaults.
LdapUrl parse_url(const char* text);

// Whether a connection to the URL's host and port is all that the URL asks for: ldaps and ldapi ask for more.
bool is_plain_ldap(const LDAPURLDesc& url);

// A host as it is written in front of ":port".
std::string bracket_if_ipv6(const std::string& host);

}  // namespace drovane::ldap
