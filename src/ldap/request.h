#pragma once

#include <drovane/ldap_codes.h>

#include <functional>
#include <string>

namespace drovane::ldap {

// Leaves the size limit, or the dereferencing of aliases, of a search to the connection.
constexpr int kConnectionSizeLimit = -1;
constexpr int kConnectionDeref = -1;

struct Search {
  const char* base = nullptr;  // null: the root
  int scope = LDAP_SCOPE_SUBTREE;
  const char* filter = nullptr;             // null: every entry
  const char* const* attributes = nullptr;  // null-terminated; null: all
  bool names_only = false;
  LDAPControl** server_controls = nullptr;
  LDAPControl** client_controls = nullptr;
  // For the server and for the wait; null: no end to the wait. Zero only looks at what has arrived, and gives
  // the server one second.
  const timeval* timeout = nullptr;
  int size_limit = kConnectionSizeLimit;
  int deref = kConnectionDeref;  // else an LDAP_DEREF_* value
};

// What a referral may change about a request.
struct Target {
  std::string dn;
  int scope = LDAP_SCOPE_BASE;
};

// It holds copies of its arguments, since a referral has it sent again after its maker has returned.
struct Request {
  Target target;
  std::function<int(LDAP*, const Target&, int* message_id)> send;  // returns a code of libldap
  int size_limit = 0;  // of a search, as Search has it; 0 for none
};

Request search_request(const Search& search);
Request add_request(const char* dn, LDAPMod** attributes);
Request modify_request(const char* dn, LDAPMod** changes);
Request rename_request(const char* dn, const char* new_rdn, bool delete_old_rdn);
Request remove_request(const char* dn);
Request compare_request(const char* dn, const char* attribute, const char* value);

}  // namespace drovane::ldap
