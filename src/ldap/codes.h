// Every code that leaves this folder is one of <drovane/ldap_codes.h>.
//
// <ldap.h> has a global struct named ldap, so outside namespace drovane write drovane::ldap:: in full.
#pragma once

#include <drovane/ldap_codes.h>

namespace drovane::ldap {

// The code for a result of libldap.
int from_native(int native_code);

// The code of a result that a server sent. A server that claims one of the codes that only a client library
// gives, such as a lost connection, breaks the protocol, and must not have the request sent again.
int from_server(int result_code);

// The code of `result`, a message that ends a request, as from_server() gives it. `result` stays.
int code_of_result(LDAP* handle, LDAPMessage* result);

// The code that the last call on `handle` left in it.
int last_error(LDAP* handle);

// The same after a call that failed, which does not always leave a code: never 0.
int failure_of(LDAP* handle);

// A constant text, such as "Can't contact LDAP server" for 81.
const char* error_text(int code);

}  // namespace drovane::ldap
