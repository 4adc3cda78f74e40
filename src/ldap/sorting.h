#pragma once

#include <drovane/ldap_codes.h>

namespace drovane::ldap {

using CompareStrings = int (*)(const char*, const char*);

// Orders the entries of `chain` by each of the null-terminated `attributes` in turn, or by their DNs when
// that is null. Equal entries keep their order, and the other messages follow the entries.
void sort_entries(LDAPMessage*& chain, const char* const* attributes, CompareStrings compare);

}  // namespace drovane::ldap
