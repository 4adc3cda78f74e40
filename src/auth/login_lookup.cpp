#include "auth/login_lookup.h"

#include <drovane/log.h>

#include "auth/access_policy.h"
#include "auth/filter_template.h"
#include "auth/id_owner.h"
#include "auth/search_base.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"
#include "ldap/entry.h"
#include "pool/search.h"

namespace drovane::auth {
namespace {

struct LoginParts {
  std::string_view local_part;
  std::string typed_domain;  // empty when the login names none
};

LoginParts split_login(std::string_view login) {
  const size_t separator = login.find_last_of(verifier().loginseparator);
  if (separator == std::string_view::npos) return {login, {}};
  return {login.substr(0, separator), std::string(login.substr(separator + 1))};
}

const char* choose_domain(const LoginParts& login, const verifypass_req& request) {
  if (!login.typed_domain.empty()) return login.typed_domain.c_str();
  const char* default_domain = verifier().default_domain.get();
  return is_null_or_empty(default_domain) ? request.req_domain : default_domain;
}

Outcome<std::string> login_filter(std::string_view local_part, const char* domain, const SearchBase& base,
                                  PRLanguageCode language) {
  // Falling back to the site's filter would lift whatever restriction the domain's holds.
  if (base.located.domain && base.located.domain->unreadable_value("inetDomainSearchFilter")) {
    return Refusal{DROVANE_LDAP_DECODING_ERROR, language};
  }
  const char* domain_template = base.located.first_value("inetDomainSearchFilter");
  const std::string filter_template =
      domain_template ? domain_template : config::setting("local.user.authfilter", defaultLoginFilter);

  SearchFilter filter = make_searchfilter(filter_template, local_part,
                                          domain ? std::optional<std::string_view>(domain) : std::nullopt);
  if (filter.dropped_conversion) {
    hvlog(nullptr, HVLOG_DEBUG, "Invalid search filter: %s", printable(filter_template).c_str());
  }
  return std::move(filter.text);
}

Outcome<ldap::LdapResult> search_one_user(const std::string& base, const std::string& filter,
                                          const char* const* attributes, PRLanguageCode language) {
  if (filter.empty()) return Refusal{DROVANE_LDAP_FILTER_ERROR, language};
  ldap::LdapResult result;
  const int code = pool::search(verifier().verifypass_ldpool, base.c_str(), LDAP_SCOPE_SUBTREE,
                                filter.c_str(), attributes, result);
  if (code != LDAP_SUCCESS && code != LDAP_NO_SUCH_OBJECT) return Refusal{code, language};

  const Outcome<LDAPMessage*> entry = only_entry(result.get(), language);
  if (entry) return result;
  const bool ambiguous = entry.refusal().code == VERIFYPASS_MULTIPLE_USERID;
  hvlog(nullptr, HVLOG_DEBUG,
        ambiguous ? "Multiple matches for %s under %s" : "User not found for %s under %s",
        printable(filter).c_str(), printable(base).c_str());
  return entry.refusal();
}

// A NUL would make a shorter password of it.
bool is_plaintext(std::string_view password) {
  return !password.starts_with('{') && password.find('\0') == std::string_view::npos;
}

Outcome<CString> plaintext_password(LDAPMessage* entry, PRLanguageCode language) {
  const ldap::LdapBinaryValues owner = ldap::binary_values(entry, "userpassword");
  const std::span<berval*> values = until_null(owner.get());
  if (values.empty()) return Refusal{VERIFYPASS_NO_PASSWORD, language};

  const std::string_view first(values.front()->bv_val, values.front()->bv_len);
  CString copy = is_plaintext(first) ? copy_string(first) : nullptr;
  for (const berval* value : values) wipe(value->bv_val, value->bv_len);
  if (!copy) return Refusal{VERIFYPASS_NO_PLAINTEXT_PASSWORD, language};
  return copy;
}

}  // namespace

Outcome<FoundUser> verifypass_ldap_lookup(std::string_view login, const verifypass_req& request,
                                          const char* const* attributes, PRLanguageCode language) {
  if (login.empty()) return Refusal{LDAP_NO_SUCH_OBJECT, language};
  const LoginParts parts = split_login(login);
  const char* domain = choose_domain(parts, request);

  Outcome<SearchBase> base = find_search_base(domain);
  if (!base) return base.refusal();
  Outcome<std::string> filter = login_filter(parts.local_part, domain, *base, language);
  if (!filter) return filter.refusal();
  Outcome<ldap::LdapResult> result = search_one_user(base->dn, *filter, attributes, language);
  if (!result) return result.refusal();
  Outcome<UserEntry> entry =
      read_user_entry(ldap::first_entry(result->get()), PR_LANGUAGE_I_DEFAULT, parts.local_part);
  if (!entry) return entry.refusal();

  // The policy is that of the domain which holds the entry, whichever domain the login named.
  Outcome<UserAttrs> record = admit(request, *entry, nullptr);
  if (!record) return record.refusal();
  if (!may_reach(domain, **record)) return Refusal{VERIFYPASS_DOMAIN_UNKNOWN};
  // Another login may have found the entry, such as "dan+plus.net@plus.net" that of the id "dan@plus.net";
  // the id itself must not lead to somebody else.
  if (std::string_view((*record)->internal_id) != login) {
    const LoginSearch search =
        verification_login_search(verifier().default_basedn.get(), verifier().default_domain.get());
    if (auto refusal = check_id_owner(nullptr, verifier().verifypass_ldpool, search, (*record)->internal_id,
                                      entry->dn)) {
      return *refusal;
    }
  }
  return FoundUser{std::move(*entry), std::move(*record), std::move(*result)};
}

}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

int verifypass_getpass(const char* login, const verifypass_req* request, userattrs** attrs, char** password,
                       PRLanguageCode language, const char** error_text) noexcept {
  DROVANE_ASSERT_AS(login, "login_name");
  DROVANE_ASSERT(request && attrs && password && error_text);
  DROVANE_ASSERT_AS(!*attrs, "!*pattrs");
  DROVANE_ASSERT(verifier().verifypass_ldpool);

  Outcome<FoundUser> user =
      verifypass_ldap_lookup(login, *request, verifier().ldapattrs_pass.data(), language);
  if (!user) return user.refusal().report(error_text, -1);
  Outcome<CString> plaintext = plaintext_password(drovane::ldap::first_entry(user->result.get()), language);
  if (!plaintext) return plaintext.refusal().report(error_text, -1);

  *attrs = user->record.release();
  *password = plaintext->release();
  return 0;
}
