// libldap sends with write(), which raises SIGPIPE once the directory has closed its end. A layer of our own
// under each socket sends without the signal, whichever call on the handle does the writing.
#pragma once

#include <drovane/ldap_codes.h>

namespace drovane::ldap {

// Covers every socket that `handle` connects from now on.
bool quiet_future_sockets(LDAP* handle);

// Covers the socket with which `handle` was made.
bool quiet_present_socket(LDAP* handle);

}  // namespace drovane::ldap
