#include <drovane/administrators.h>
#include <drovane/auth.h>
#include <drovane/platform/runtime.h>
#include <drovane/verifypass.h>

#include "auth/access_policy.h"
#include "auth/login_lookup.h"
#include "auth/site_admin_search.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "ldap/dn.h"

namespace drovane::auth {
namespace {

constexpr int kRefused = 1;
constexpr int kCachedSuccessRefused = -1;

// The password is only ever viewed where the daemon holds it, so there is no copy to wipe.
struct Attempt {
  const char* login;
  const verifypass_req& request;
  std::string_view password;
  PRLanguageCode language;
};

std::string_view view_password(const char* password, int length) {
  if (!password || length < 0) return or_empty(password);
  return {password, static_cast<size_t>(length)};
}

std::string_view with_terminator(const char* text) { return {text, std::strlen(text) + 1}; }

// No two attempts give the same bytes: the texts end in their NULs, and a mark says whether there is a
// domain.
Md5Digest cache_key(const Attempt& attempt) {
  const char* domain = attempt.request.req_domain;
  return Md5()
      .update(with_terminator(attempt.login))
      .update(domain ? "+" : "-")
      .update(with_terminator(or_empty(domain)))
      .update(attempt.password)
      .finish();
}

Outcome<FoundUser> verify_ordinary_user(const Attempt& attempt) {
  Outcome<FoundUser> user =
      verifypass_ldap_lookup(attempt.login, attempt.request, ldapattrs_nopass, attempt.language);
  if (!user) return user;
  // A bind without a DN is anonymous, and proves nothing.
  if (user->entry.dn.empty()) return Refusal{LDAP_NO_SUCH_OBJECT};
  const int code = verifier().ldauth->check_password(user->entry.dn.c_str(), attempt.password);
  if (code != LDAP_SUCCESS) return bind_failure(code);
  return user;
}

Outcome<FoundUser> verifypass_rvkldap(const Attempt& attempt) {
  constexpr const char* kUid[] = {"uid", nullptr};
  SiteAdminSearch search = search_site_admin(attempt.login, kUid);
  if (!search.connection) return Refusal{VERIFYPASS_FAILED_TO_INIT_LDAP, attempt.language};
  if (search.code != LDAP_SUCCESS) return Refusal{search.code, attempt.language};

  Outcome<LDAPMessage*> found = only_entry(search.result.get(), attempt.language);
  if (!found) return found.refusal();
  Outcome<UserEntry> entry = read_user_entry(*found, attempt.language, attempt.login);
  if (!entry) return entry.refusal();

  const int code = search.connection.check_password(entry->dn.c_str(), attempt.password);
  if (code != LDAP_SUCCESS) return bind_failure(code, attempt.language);
  Outcome<UserAttrs> record = make_siteadmin_userattrs(*entry, attempt.language);
  if (!record) return record.refusal();
  return FoundUser{std::move(*entry), std::move(*record), std::move(search.result)};
}

Outcome<FoundUser> verify_in_directories(const Attempt& attempt) {
  if (!*attempt.login || attempt.password.empty()) return Refusal{LDAP_NO_SUCH_OBJECT, attempt.language};
  Outcome<FoundUser> user = verify_ordinary_user(attempt);
  if (user || !login_is_siteadmin(attempt.login)) return user;
  return verifypass_rvkldap(attempt);
}

Outcome<UserAttrs> verify_and_remember(const Attempt& attempt, const Md5Digest& key) {
  Outcome<FoundUser> user = verify_in_directories(attempt);
  if (!user) return user.refusal();

  std::string normalized_dn = ldap::normalize_dn(user->entry.dn).value_or(user->entry.dn);
  dc_data success{std::move(user->entry), std::move(normalized_dn), user->record->siteadmin != 0,
                  std::nullopt};
  if (user->record->domain) success.domain = user->record->domain;
  verifier().gpdc->add(key, std::make_shared<const dc_data>(std::move(success)));
  return std::move(user->record);
}

// None when the success no longer stands for the same user: one who is no longer a site administrator, or
// whose entry no longer lies in the domain that it was verified in (its id would change, and a deleted
// domain's policy could no longer be applied). The login is then verified afresh.
std::optional<Outcome<UserAttrs>> admit_again(const Attempt& attempt, const dc_data& success) {
  if (success.siteadmin) {
    if (!login_is_siteadmin(attempt.login)) return std::nullopt;
    return make_siteadmin_userattrs(success.entry, attempt.language);
  }
  if (!success.domain) return admit(attempt.request, success.entry, VERIFYPASS_NO_DOMAIN);
  Outcome<UserAttrs> record = admit(attempt.request, success.entry, nullptr);
  if (record && or_empty((*record)->domain) != *success.domain) return std::nullopt;
  return record;
}

void pause_after_success() {
  const int seconds = verifier().plaintextloginpause;
  if (seconds > 0) ovra_sleep(static_cast<unsigned>(seconds));
}

}  // namespace
}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

int verifypass(const char* login, const verifypass_req* request, userattrs** attrs, const char* password,
               int password_length, PRLanguageCode language, const char** error_text) noexcept {
  DROVANE_ASSERT(login && request && attrs && error_text);
  DROVANE_ASSERT_AS(!*attrs, "!*pattrs");
  DROVANE_ASSERT(verifier().gpdc);
  if (std::strlen(login) >= AUTH_CANON_SZ) {
    return Refusal{VERIFYPASS_USERID_TOO_LONG, language}.report(error_text, kRefused);
  }

  const Attempt attempt{login, *request, view_password(password, password_length), language};
  const Md5Digest key = cache_key(attempt);
  const std::shared_ptr<const dc_data> cached = verifier().gpdc->find(key);
  std::optional<Outcome<UserAttrs>> again = cached ? admit_again(attempt, *cached) : std::nullopt;
  if (cached && !again) verifier().gpdc->remove(key);
  Outcome<UserAttrs> record = again ? std::move(*again) : verify_and_remember(attempt, key);
  if (!record) return record.refusal().report(error_text, again ? kCachedSuccessRefused : kRefused);

  if (!again) *error_text = nullptr;
  *attrs = record->release();
  pause_after_success();
  return 0;
}

int verifypass_ldap_byDN(const char* dn, const char* password, const char** error_text) noexcept {
  DROVANE_ASSERT(error_text);
  DROVANE_ASSERT(verifier().ldauth);
  if (is_null_or_empty(dn) || is_null_or_empty(password)) {
    return Refusal{LDAP_NO_SUCH_OBJECT}.report(error_text, kRefused);
  }
  const int code = verifier().ldauth->check_password(dn, password);
  return code == LDAP_SUCCESS ? 0 : bind_failure(code).report(error_text, kRefused);
}

namespace drovane::auth {

void forget_verifications_of(std::string_view dn) {
  if (!verifier().gpdc) return;
  const std::string normalized = ldap::normalize_dn(dn).value_or(std::string(dn));
  verifier().gpdc->remove_if(
      [&normalized](const dc_data& success) { return success.normalized_dn == normalized; });
}

}  // namespace drovane::auth

void verifypass_set(void* /*word1*/, void* /*word2*/, void* /*word3*/, void* /*word4*/) noexcept {}
