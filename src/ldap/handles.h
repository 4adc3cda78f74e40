// Owners for what libldap allocates.
#pragma once

#include <drovane/ldap_codes.h>

#include <string_view>

#include "base/handle.h"

namespace drovane::ldap {

inline void free_attribute_cursor(BerElement* cursor) { ber_free(cursor, 0); }

// Points into `text`, for the calls of libldap that only read it.
inline berval to_berval(std::string_view text) {
  return {.bv_len = text.size(), .bv_val = const_cast<char*>(text.data())};
}

using LdapResult = Handle<LDAPMessage, ldap_msgfree>;
using LdapString = Handle<char, ldap_memfree>;
using LdapUrl = Handle<LDAPURLDesc, ldap_free_urldesc>;
using AttributeCursor = Handle<BerElement, free_attribute_cursor>;

// Null-terminated; walk them with until_null(values.get()).
using LdapValues = Handle<char*, ldap_value_free>;
using LdapBinaryValues = Handle<berval*, ldap_value_free_len>;

}  // namespace drovane::ldap
