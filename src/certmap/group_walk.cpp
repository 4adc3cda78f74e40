// All groups of a user or a certificate, level by level, until the caller finds the one it wants.
#include <drovane/ldapu_cert.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/ldap_escape.h"
#include "base/text.h"
#include "certmap/list.h"
#include "certmap/lookup.h"

using namespace drovane;
using namespace drovane::certmap;

namespace {

using Dns = std::vector<std::string>;

constexpr char kCertificateGroups[] = "(&(objectClass=groupOfCertificates)(memberCertificateDescription=*))";
constexpr char kDescriptionAttribute[] = "memberCertificateDescription";

std::string groups_holding(const Dns& members) {
  std::string unique_member_terms;
  std::string member_terms;
  for (const std::string& dn : members) {
    const std::string value = escape_filter_value(dn);
    unique_member_terms += concat("(uniquemember=", value, ')');
    member_terms += concat("(member=", value, ')');
  }
  return concat("(|(&(objectclass=groupofuniquenames)(|", unique_member_terms,
                "))(&(objectclass=groupofnames)(|", member_terms, ")))");
}

class GroupWalk {
 public:
  GroupWalk(LDAP* ld, const char* base, ldapu_group_compare_fn compare, void* argument)
      : ld_(ld), base_(base), compare_(compare), argument_(argument) {}

  int run(Dns users, CERTCertificate* cert, int depth) {
    if (cert) {
      if (const int answer = visit_groups_of(cert); answer != LDAPU_FAILED) return answer;
      if (users.empty()) --depth;
    }
    for (; depth >= 0 && !(pending_.empty() && users.empty()); --depth) {
      Dns members = std::exchange(pending_, {});
      members.insert(members.end(), users.begin(), users.end());
      users.clear();
      if (const int answer = visit_groups_of(members); answer != LDAPU_FAILED) return answer;
    }
    return LDAPU_FAILED;
  }

  // The groups whose holders have not been looked for.
  const Dns& pending() const { return pending_; }

 private:
  int visit_groups_of(CERTCertificate* cert) {
    const char* attributes[] = {"cn", kDescriptionAttribute, nullptr};
    return visit(kCertificateGroups, attributes, [this, cert](LDAPMessage* group) {
      const Values descriptions(ld_, group, kDescriptionAttribute);
      return std::ranges::any_of(descriptions.all(), [cert](std::string_view text) {
        return !has_nul(text) &&
               ldapu_member_certificate_match(cert, std::string(text).c_str()) == LDAPU_SUCCESS;
      });
    });
  }

  int visit_groups_of(const Dns& members) {
    const char* attributes[] = {"cn", nullptr};
    return visit(groups_holding(members).c_str(), attributes, [](LDAPMessage*) { return true; });
  }

  template <typename Predicate>
  int visit(const char* filter, const char** attributes, Predicate counts) {
    SearchResult groups(ld_);
    if (!found_entries(groups.find(base_, LDAP_SCOPE_SUBTREE, filter, attributes))) return LDAPU_FAILED;
    for (LDAPMessage* group = groups.first_entry(); group; group = ldapu_next_entry(ld_, group)) {
      if (!counts(group)) continue;
      if (const int answer = compare_(ld_, group, argument_); answer != LDAPU_FAILED) return answer;
      if (const EntryDn dn = dn_of(ld_, group)) pending_.emplace_back(dn.get());
    }
    return LDAPU_FAILED;
  }

  LDAP* ld_;
  const char* base_;
  ldapu_group_compare_fn compare_;
  void* argument_;
  Dns pending_;
};

struct GroupIdQuery {
  ldapu_groupid_test_fn test;
  void* argument;
  const char* base;
  CString found_cn;
};

// Otherwise anyone who may create a group could give it a privileged group's name.
int is_only_group_named(LDAP* ld, LDAPMessage* group, std::string_view cn, const char* base) {
  EntryDn named;
  const int code = find_dn(ld, LDAPU_STR_FILTER_GROUP, cn, base, named);
  if (code != LDAPU_SUCCESS) return code == LDAPU_ERR_MULTIPLE_MATCHES ? LDAPU_FAILED : code;
  const EntryDn own = dn_of(ld, group);
  return own && std::strcmp(own.get(), named.get()) == 0 ? LDAPU_SUCCESS : LDAPU_FAILED;
}

int compare_group_ids(LDAP* ld, LDAPMessage* group, void* argument) noexcept {
  auto& query = *static_cast<GroupIdQuery*>(argument);
  const Values names(ld, group, "CN");
  if (!names) return LDAPU_ERR_MISSING_ATTRIBUTE_VALUE;
  for (const std::string_view cn : names.all()) {
    if (has_nul(cn)) continue;
    int answer = query.test(query.argument, cn.data(), cn.size());
    if (answer == LDAPU_SUCCESS) answer = is_only_group_named(ld, group, cn, query.base);
    if (answer == LDAPU_SUCCESS) query.found_cn = copy_string(cn);
    if (answer != LDAPU_FAILED) return answer;
  }
  return LDAPU_FAILED;
}

}  // namespace

int ldapu_auth_usercert_groups(LDAP* ld, const char* base, const ldapu_DNList* user_dns,
                               CERTCertificate* cert, void* argument, ldapu_group_compare_fn compare,
                               int depth, ldapu_DNList* pending) noexcept {
  Dns users;
  for (const char* dn : Items<char>(user_dns)) users.emplace_back(dn);
  GroupWalk walk(ld, base, compare, argument);
  const int answer = walk.run(std::move(users), cert, depth);
  if (answer == LDAPU_FAILED && pending) {
    for (const std::string& dn : walk.pending()) append_item(*pending, copy_string(dn).release());
  }
  return answer;
}

int ldapu_auth_usercert_groupids(LDAP* ld, const char* user_dn, CERTCertificate* cert, void* argument,
                                 ldapu_groupid_test_fn test, const char* base, char** group_cn) noexcept {
  GroupIdQuery query{test, argument, base, nullptr};
  GroupWalk walk(ld, base, compare_group_ids, &query);
  const int answer = walk.run(user_dn ? Dns{user_dn} : Dns{}, cert, LDAPU_MAX_GROUP_DEPTH);
  if (group_cn) *group_cn = query.found_cn.release();
  return answer;
}

int ldapu_auth_userdn_groupids(LDAP* ld, const char* user_dn, void* argument, ldapu_groupid_test_fn test,
                               const char* base, char** group_cn) noexcept {
  return ldapu_auth_usercert_groupids(ld, user_dn, nullptr, argument, test, base, group_cn);
}
