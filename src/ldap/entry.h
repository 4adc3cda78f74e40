// Reading search results. It needs no connection, and any number of threads may read one result at once.
//
// Each function accepts a null message. Where there is a `code`, it tells a failure from the end of a list or
// an absent attribute, which give 0.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/codes.h"
#include "ldap/handles.h"

namespace drovane::ldap {

// Entries live inside their result.
LDAPMessage* first_entry(LDAPMessage* result);
LDAPMessage* next_entry(LDAPMessage* entry);
int count_entries(LDAPMessage* result);

LdapString entry_dn(LDAPMessage* entry, int* code = nullptr);

// Null when the entry has no value of the attribute, whose name is matched in any letter case.
LdapValues values(LDAPMessage* entry, const char* attribute, int* code = nullptr);
LdapBinaryValues binary_values(LDAPMessage* entry, const char* attribute, int* code = nullptr);

// Copies that keep any NUL inside a value.
std::vector<std::string> string_values(LDAPMessage* entry, const char* attribute);
std::optional<std::string> first_value(LDAPMessage* entry, const char* attribute);

// The names of an entry's attributes: one by one until null, or all of them.
LdapString first_attribute(LDAPMessage* entry, AttributeCursor& cursor, int* code = nullptr);
LdapString next_attribute(LDAPMessage* entry, BerElement* cursor, int* code = nullptr);
std::vector<LdapString> attribute_names(LDAPMessage* entry, int* code = nullptr);

// Each attribute's name and values, which may hold a NUL and last only for the call.
using AttributeVisitor = std::function<void(std::string_view name, std::span<const berval> values)>;

// Visits every attribute in one pass over the entry: the readers above each start from the beginning, so that
// reading all attributes through them would take time in the square of their number. Returns an LDAP code;
// an entry that cannot be decoded may have been visited in part.
int for_each_attribute(LDAPMessage* entry, const AttributeVisitor& visit);

// The calling thread's handle for the calls of libldap that want one only to leave their error in.
LDAP* parse_handle();

}  // namespace drovane::ldap
