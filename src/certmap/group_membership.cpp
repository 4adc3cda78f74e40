// Whether a user is a member of one given group.
#include "base/text.h"
#include "certmap/lookup.h"
#include "certmap/string_table.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

int any_is_member(LDAP* ld, const SearchResult& groups, const char* group_dn, const char* base, int depth) {
  if (!groups.get()) return LDAPU_ERR_EMPTY_LDAP_RESULT;
  LDAPMessage* group = groups.first_entry();
  if (!group) return LDAPU_ERR_MISSING_RESULT_ENTRY;
  for (; group; group = ldapu_next_entry(ld, group)) {
    const EntryDn dn = dn_of(ld, group);
    if (!dn) return LDAPU_ERR_MISSING_RESULT_ENTRY;
    const int answer = ldapu_auth_udn_gdn_recurse(ld, dn.get(), group_dn, base, depth);
    if (answer != LDAPU_FAILED) return answer;
  }
  return LDAPU_FAILED;
}

}  // namespace

int ldapu_auth_udn_gdn_recurse(LDAP* ld, const char* user_dn, const char* group_dn, const char* base,
                               int depth) noexcept {
  if (depth >= LDAPU_MAX_GROUP_DEPTH) return LDAPU_ERR_CIRCULAR_GROUPS;

  const auto holds_user = filter_for(LDAPU_STR_FILTER_MEMBER, or_empty(user_dn));
  if (!holds_user) return LDAPU_ERR_WRONG_ARGUMENTS;
  const int direct = SearchResult(ld).find_names(group_dn, LDAP_SCOPE_BASE, holds_user->c_str());
  if (direct != LDAPU_FAILED) return direct;

  const auto groups_of_user = filter_around(LDAPU_STR_FILTER_MEMBER_GROUP, *holds_user);
  if (!groups_of_user) return LDAPU_ERR_WRONG_ARGUMENTS;
  SearchResult groups(ld);
  const int code = groups.find_names(base, LDAP_SCOPE_SUBTREE, groups_of_user->c_str());
  return found_entries(code) ? any_is_member(ld, groups, group_dn, base, depth + 1) : code;
}

int ldapu_auth_userdn_groupdn(LDAP* ld, const char* user_dn, const char* group_dn,
                              const char* base) noexcept {
  return ldapu_auth_udn_gdn_recurse(ld, user_dn, group_dn, base, 0);
}

int ldapu_auth_uid_groupdn(LDAP* ld, const char* uid, const char* group_dn, const char* base) noexcept {
  EntryDn user_dn;
  if (const int code = find_dn(ld, LDAPU_STR_FILTER_USER, or_empty(uid), base, user_dn)) return code;
  return ldapu_auth_userdn_groupdn(ld, user_dn.get(), group_dn, base);
}

int ldapu_auth_uid_groupid(LDAP* ld, const char* uid, const char* group_cn, const char* base) noexcept {
  EntryDn group_dn;
  if (const int code = find_dn(ld, LDAPU_STR_FILTER_GROUP, or_empty(group_cn), base, group_dn)) return code;
  return ldapu_auth_uid_groupdn(ld, uid, group_dn.get(), base);
}

int ldapu_auth_userdn_groupid(LDAP* ld, const char* user_dn, const char* group_cn,
                              const char* base) noexcept {
  EntryDn group_dn;
  if (const int code = find_dn(ld, LDAPU_STR_FILTER_GROUP, or_empty(group_cn), base, group_dn)) return code;
  return ldapu_auth_userdn_groupdn(ld, user_dn, group_dn.get(), base);
}
