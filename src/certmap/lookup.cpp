// Finding one user or group, and testing a user's entry and password.
#include "certmap/lookup.h"

#include "base/ldap_escape.h"
#include "base/text.h"
#include "certmap/string_table.h"
#include "ldap/codes.h"

namespace drovane::certmap {

int find_dn(LDAP* ld, int index, std::string_view name, const char* base, EntryDn& dn) {
  const auto filter = filter_for(index, name);
  if (!filter) return LDAPU_ERR_WRONG_ARGUMENTS;
  SearchResult result(ld);
  if (const int code = result.find_names(base, LDAP_SCOPE_SUBTREE, filter->c_str())) return code;
  if (LDAPMessage* entry = result.first_entry()) dn = dn_of(ld, entry);
  return dn ? LDAPU_SUCCESS : LDAPU_ERR_MISSING_RESULT_ENTRY;
}

}  // namespace drovane::certmap

using namespace drovane;
using namespace drovane::certmap;

namespace {

int find_by_name(LDAP* ld, int index, const char* name, const char* base, const char** attributes,
                 int attributes_only, LDAPMessage** result) {
  *result = nullptr;
  const auto filter = filter_for(index, or_empty(name));
  if (!filter) return LDAPU_ERR_WRONG_ARGUMENTS;
  return ldapu_find(ld, base, LDAP_SCOPE_SUBTREE, filter->c_str(), attributes, attributes_only, result);
}

int hand_out_dn(LDAP* ld, int index, const char* name, const char* base, char** dn) {
  EntryDn found;
  const int code = find_dn(ld, index, or_empty(name), base, found);
  *dn = found.release();
  return code;
}

}  // namespace

int ldapu_find(LDAP* ld, const char* base, int scope, const char* filter, const char** attributes,
               int attributes_only, LDAPMessage** result) noexcept {
  *result = nullptr;
  if (is_null_or_empty(filter)) filter = ldapu_string_get(LDAPU_STR_FILTER_DEFAULT);
  const int code = ldapu_search_s(ld, or_empty(base), scope, filter, attributes, attributes_only, result);
  // A host's slot may pass on libldap's -1, "server down", which here would mean "no entry".
  if (code != LDAP_SUCCESS) return drovane::ldap::from_native(code);

  const int count = ldapu_count_entries(ld, *result);
  if (count < 0) {
    ldapu_msgfree(ld, std::exchange(*result, nullptr));
    return LDAP_OPERATIONS_ERROR;
  }
  if (count == 0) return LDAPU_FAILED;
  return count == 1 ? LDAPU_SUCCESS : LDAPU_ERR_MULTIPLE_MATCHES;
}

int ldapu_find_uid_attrs(LDAP* ld, const char* uid, const char* base, const char** attributes,
                         int attributes_only, LDAPMessage** result) noexcept {
  return find_by_name(ld, LDAPU_STR_FILTER_USER, uid, base, attributes, attributes_only, result);
}

int ldapu_find_uid(LDAP* ld, const char* uid, const char* base, LDAPMessage** result) noexcept {
  return ldapu_find_uid_attrs(ld, uid, base, nullptr, 0, result);
}

int ldapu_find_userdn(LDAP* ld, const char* uid, const char* base, char** dn) noexcept {
  return hand_out_dn(ld, LDAPU_STR_FILTER_USER, uid, base, dn);
}

int ldapu_find_group_attrs(LDAP* ld, const char* cn, const char* base, const char** attributes,
                           int attributes_only, LDAPMessage** result) noexcept {
  return find_by_name(ld, LDAPU_STR_FILTER_GROUP, cn, base, attributes, attributes_only, result);
}

int ldapu_find_group(LDAP* ld, const char* cn, const char* base, LDAPMessage** result) noexcept {
  return ldapu_find_group_attrs(ld, cn, base, nullptr, 0, result);
}

int ldapu_find_groupdn(LDAP* ld, const char* cn, const char* base, char** dn) noexcept {
  return hand_out_dn(ld, LDAPU_STR_FILTER_GROUP, cn, base, dn);
}

int ldapu_auth_userdn_attrfilter(LDAP* ld, const char* user_dn, const char* filter) noexcept {
  return SearchResult(ld).find_names(user_dn, LDAP_SCOPE_BASE, filter);
}

int ldapu_auth_uid_attrfilter(LDAP* ld, const char* uid, const char* filter, const char* base) noexcept {
  if (!filter) return LDAPU_ERR_WRONG_ARGUMENTS;
  const std::string term = *filter == '(' ? filter : concat('(', filter, ')');
  const std::string both = concat("(& (uid=", escape_filter_value(or_empty(uid)), ") ", term, ')');
  return SearchResult(ld).find_names(base, LDAP_SCOPE_SUBTREE, both.c_str());
}

int ldapu_auth_userdn_password(LDAP* ld, const char* user_dn, const char* password) noexcept {
  // Either would make the bind an anonymous one, which a directory may accept.
  if (is_null_or_empty(user_dn) || is_null_or_empty(password)) return LDAP_INVALID_CREDENTIALS;
  return drovane::ldap::from_native(ldap_simple_bind_s(ld, user_dn, password));
}

int ldapu_auth_uid_password(LDAP* ld, const char* uid, const char* password, const char* base) noexcept {
  EntryDn dn;
  if (const int code = find_dn(ld, LDAPU_STR_FILTER_USER, or_empty(uid), base, dn)) return code;
  return ldapu_auth_userdn_password(ld, dn.get(), password);
}
