// Owners for what libldap allocates.
#pragma once

#include <drovane/ldap_codes.h>

#include "base/handle.h"

namespace drovane::ldap {

inline void free_attribute_cursor(BerElement* cursor) { ber_free(cursor, 0); }

using LdapResult = Handle<LDAPMessage, ldap_msgfree>;
using LdapString = Handle<char, ldap_memfree>;
using LdapUrl = Handle<LDAPURLDesc, ldap_free_urldesc>;
using AttributeCursor = Handle<BerElement, free_attribute_cursor>;

// Null-terminated; walk them with until_null(values.get()).
using LdapValues = Handle<char*, ldap_value_free>;
using LdapBinaryValues = Handle<berval*, ldap_value_free_len>;

}  // namespace drovane::ldap
