// Between user ids and entries, without password or policy.
#include <drovane/auth.h>
#include <drovane/log.h>

#include "auth/access_policy.h"
#include "auth/id_owner.h"
#include "auth/search_base.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/ldap_escape.h"
#include "base/text.h"
#include "domain/user_id.h"
#include "ldap/entry.h"
#include "pool/search.h"

namespace drovane::auth {
namespace {

constexpr int kNoRecord = -1;

// The domain inside `userid`; null for an id that is searched whole, in the default domain.
const char* hosted_domain_in(const char* userid) {
  const char* at_sign = std::strrchr(userid, '@');
  if (!at_sign || !verifypass_get_dmap()) return nullptr;
  const char* default_domain = verifier().default_domain.get();
  return default_domain && std::strcmp(at_sign + 1, default_domain) == 0 ? nullptr : at_sign + 1;
}

std::string uid_in_hosted_domain(std::string_view userid, std::optional<char> separator) {
  const size_t at_sign = userid.rfind('@');
  std::string uid(userid.substr(0, at_sign));
  return separator ? concat(uid, *separator, userid.substr(at_sign + 1)) : uid;
}

// A directory that fails must not look like a user who does not exist, whose mail would be refused for good.
int report_missing_base(const char* userid, const Refusal& refusal) {
  hvlog(nullptr, HVLOG_DEBUG, "get_basedn failed for userid %s: %s", printable(userid).c_str(),
        refusal.text());
  if (refusal.is_ldap_result()) return refusal.code;
  return refusal.code == VERIFYPASS_FAILED_TO_GET_DOMAIN ? kNoRecord : LDAP_NO_SUCH_OBJECT;
}

// With LDAP_SUCCESS, `result` holds exactly one entry.
int search_uid(const char* userid, std::string_view uid, const std::string& base, ldap::LdapResult& result) {
  const std::string filter = "uid=" + escape_filter_value(uid);
  const int code = pool::search(verifier().verifypass_ldpool, base.c_str(), LDAP_SCOPE_SUBTREE,
                                filter.c_str(), ldapattrs_nopass, result);
  if (code != LDAP_SUCCESS) {
    hvlog(nullptr, HVLOG_DEBUG, "ldap_search failed for userid %s under %s: %s", printable(userid).c_str(),
          printable(base).c_str(), ldap::error_text(code));
    return code;
  }

  const Outcome<LDAPMessage*> entry = only_entry(result.get());
  if (entry) return LDAP_SUCCESS;
  if (entry.refusal().code == VERIFYPASS_MULTIPLE_USERID) {
    hvlog(nullptr, HVLOG_DEBUG, "Multiple ldap entries for userid %s under %s", printable(userid).c_str(),
          printable(base).c_str());
  } else if (entry.refusal().code == VERIFYPASS_NO_LDAP_ENTRY) {
    hvlog(nullptr, HVLOG_DEBUG, "Unable to get ldap entry for %s", printable(userid).c_str());
  }
  return LDAP_NO_SUCH_OBJECT;
}

int find_record(const char* userid, UserAttrs& found) {
  const char* hosted = hosted_domain_in(userid);
  const char* domain = hosted ? hosted : verifier().default_domain.get();
  Outcome<SearchBase> base = find_search_base(domain);
  if (!base) return report_missing_base(userid, base.refusal());

  const std::string uid = hosted ? uid_in_hosted_domain(userid, base->located.uid_separator()) : userid;
  ldap::LdapResult result;
  if (const int code = search_uid(userid, uid, base->dn, result); code != LDAP_SUCCESS) return code;

  // The id is that of the domain which holds the entry, as verifypass() gives it, whatever spelling or
  // enclosing domain the caller named.
  constexpr verifypass_req kWithoutPolicy = {nullptr, {}, nullptr, {}, 1};
  const std::string_view named = hosted ? std::string_view(userid, hosted - 1 - userid) : userid;
  Outcome<UserEntry> entry = read_user_entry(ldap::first_entry(result.get()), PR_LANGUAGE_I_DEFAULT, named);
  Outcome<UserAttrs> record = entry ? admit(kWithoutPolicy, *entry, nullptr) : entry.refusal();
  if (!record) {
    hvlog(nullptr, HVLOG_DEBUG, "make_userattrs failed for %s: %s", printable(userid).c_str(),
          record.refusal().text());
    return record.refusal().is_ldap_result() ? record.refusal().code : kNoRecord;
  }
  if (!may_reach(domain, **record)) return LDAP_NO_SUCH_OBJECT;
  // The search for the uid may find another entry than a login of the id does ("dan+sep.org" where the
  // domain's logins search for "dan"); the daemon must not get that entry's attributes for the id.
  const LoginSearch search =
      verification_login_search(verifier().default_basedn.get(), verifier().default_domain.get());
  if (const auto refusal = check_id_owner(nullptr, verifier().verifypass_ldpool, search,
                                          (*record)->internal_id, (*record)->ldap_dn)) {
    hvlog(nullptr, HVLOG_DEBUG, "make_userattrs failed for %s: %s", printable(userid).c_str(),
          refusal->text());
    return refusal->code == VERIFYPASS_NO_UID ? LDAP_NO_SUCH_OBJECT
           : refusal->is_ldap_result()        ? refusal->code
                                              : kNoRecord;
  }
  // Outside all domains the entry is a user of the default domain, which the record names.
  if (!(*record)->domain) (*record)->domain = copy_string_or_null(domain).release();
  found = std::move(*record);
  return LDAP_SUCCESS;
}

Outcome<std::string> user_id_of(const char* dn) {
  constexpr const char* kUid[] = {"uid", nullptr};
  ldap::LdapResult result;
  const int code =
      pool::search(verifier().verifypass_ldpool, dn, LDAP_SCOPE_BASE, "(objectclass=*)", kUid, result);
  if (code != LDAP_SUCCESS && code != LDAP_NO_SUCH_OBJECT) return Refusal{code};

  Outcome<LDAPMessage*> entry = only_entry(result.get());
  if (!entry) return entry.refusal();
  const std::vector<std::string> uids = domain::uids_of(*entry);

  // The entry's own DN, since the caller's may name an alias in another domain.
  const ldap::LdapString own_dn = ldap::entry_dn(*entry);
  const std::string_view holder_dn = own_dn ? own_dn.get() : dn;
  const domain::Located located = domain::locate_by_dn(nullptr, holder_dn);
  if (located.failed()) return domain_failure(located);
  const std::string* uid = domain::chosen_uid(uids, std::nullopt, located.domain.get());
  std::optional<std::string> id =
      uid ? domain::user_id(*uid, located.domain.get(), verifier().default_domain.get(),
                            verifier().bare_id_separators())
          : std::nullopt;
  if (!id) return Refusal{VERIFYPASS_NO_UID};
  const LoginSearch search =
      verification_login_search(verifier().default_basedn.get(), verifier().default_domain.get());
  if (auto refusal = check_id_owner(nullptr, verifier().verifypass_ldpool, search, *id, holder_dn)) {
    return *refusal;
  }
  return std::move(*id);
}

}  // namespace
}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

int userattrs_get(const char* userid, userattrs** attrs) noexcept {
  DROVANE_ASSERT_AS(userid && std::strlen(userid) <= AUTH_CANON_SZ, "strlen(userid) <= AUTH_CANON_SZ");
  DROVANE_ASSERT_AS(verifier().started(), "ldapattrs_pass[0]");
  DROVANE_ASSERT_AS(attrs && !*attrs, "pattrs && !*pattrs");
  UserAttrs record;
  const int code = find_record(userid, record);
  *attrs = record.release();
  return code;
}

int verifypass_getUserDomain(const char* dn, char** userid, const char** error_text) noexcept {
  DROVANE_ASSERT(dn && userid && error_text);
  DROVANE_ASSERT_AS(verifier().started(), "ldapattrs_pass[0]");
  Outcome<std::string> id = user_id_of(dn);
  if (!id) return id.refusal().report(error_text, 1);
  *userid = copy_string(*id).release();
  return 0;
}
