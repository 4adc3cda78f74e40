#include <drovane/ldap_pool.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "ldap/entry.h"

namespace drovane::pool {
namespace {

using ldap::LdapString;
using ldap::LdapValues;

// A list for each of the entry's own attributes.
int read_all(LDAPMessage* entry, std::span<const LdapString> names, std::vector<LdapValues>& lists) {
  for (const LdapString& name : names) {
    int code = LDAP_SUCCESS;
    lists.push_back(ldap::values(entry, name.get(), &code));
    if (code != LDAP_SUCCESS) return code;
  }
  return LDAP_SUCCESS;
}

// A list for each requested attribute. One that was requested twice fills only its first slot.
std::vector<LdapValues> read_requested(LDAPMessage* entry, std::span<const LdapString> names,
                                       std::span<const char* const> requested, bool exact) {
  std::vector<LdapValues> lists(requested.size());
  for (const LdapString& name : names) {
    for (size_t slot = 0; slot < requested.size(); ++slot) {
      const bool matches = exact ? std::strcmp(name.get(), requested[slot]) == 0
                                 : equals_ignoring_case(name.get(), requested[slot]);
      if (!matches || lists[slot]) continue;
      lists[slot] = ldap::values(entry, name.get());
      break;
    }
  }
  return lists;
}

char*** to_value_array(std::vector<LdapValues> lists) {
  char*** const array = allocate_zeroed<char**>(lists.size() + 1).release();
  std::ranges::transform(lists, array, [](LdapValues& list) {
    return list && *list ? list.release() : allocate_zeroed<char*>().release();
  });
  return array;
}

char** to_name_array(std::vector<LdapString> names) {
  char** const array = allocate_zeroed<char*>(names.size() + 1).release();
  std::ranges::transform(names, array, &LdapString::release);
  return array;
}

// Stores nothing on failure.
int read_entry(LDAPMessage* entry, const char* const* requested, bool exact, char**** vals, char*** names) {
  int code = LDAP_SUCCESS;
  std::vector<LdapString> present = ldap::attribute_names(entry, &code);
  if (code != LDAP_SUCCESS) return code;
  if (!names) {
    *vals = to_value_array(read_requested(entry, present, until_null(requested), exact));
    return LDAP_SUCCESS;
  }

  std::vector<LdapValues> lists;
  if (const int failure = read_all(entry, present, lists)) return failure;
  *vals = to_value_array(std::move(lists));
  *names = to_name_array(std::move(present));
  return LDAP_SUCCESS;
}

}  // namespace
}  // namespace drovane::pool

int LdPool_GetAttrVals_WithTags_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                                  const char* const* attributes, int exact, int* count, char**** vals,
                                  char*** names, char** dn) noexcept {
  using namespace drovane::ldap;
  DROVANE_ASSERT_AS(vals, "vals != NULL");
  DROVANE_ASSERT_AS(filter, "filter != NULL");
  DROVANE_ASSERT_AS(attributes, "attributes != NULL");
  *vals = nullptr;
  if (count) *count = 0;
  if (names) *names = nullptr;
  if (dn) *dn = nullptr;

  LDAPMessage* message = nullptr;
  const int searched = LdPool_Search_S(pool, base, scope, filter, attributes, 0, &message);
  const LdapResult result(message);
  LDAPMessage* const entry = first_entry(result.get());
  if (searched != LDAP_SUCCESS || !entry) return searched;

  if (dn) *dn = entry_dn(entry).release();
  if (const int code = drovane::pool::read_entry(entry, attributes, exact != 0, vals, names)) return code;
  if (count) *count = count_entries(result.get());
  return LDAP_SUCCESS;
}

int LdPool_GetAttrVals_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                         const char* const* attributes, int exact, int* count, char**** vals,
                         char** dn) noexcept {
  return LdPool_GetAttrVals_WithTags_S(pool, base, scope, filter, attributes, exact, count, vals, nullptr,
                                       dn);
}

int LdPool_AttrVals_Free(char*** vals) noexcept {
  const drovane::CPtr<char**> array(vals);
  for (char** list : drovane::until_null(vals)) {
    // Only a list with values comes from libldap.
    if (*list) {
      ldap_value_free(list);
    } else {
      std::free(list);
    }
  }
  return LDAP_SUCCESS;
}
