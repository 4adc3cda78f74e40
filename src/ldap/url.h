#pragma once

#include "ldap/handles.h"

namespace drovane::ldap {

// Null for null and for text that is no LDAP URL. The host, DN, attributes and filter are null where the URL
// leaves them out; the port and the scope then have their defaults.
LdapUrl parse_url(const char* text);

}  // namespace drovane::ldap
