/*
 * Decides whether a user whose directory entry has been read may log in, and builds the record
 * that the caller gets. check_authpolicy() reads the entry and hands it to admit(), which finds
 * the domain from the entry's DN, applies the domain and account checks and makes the record. The
 * first refusal ends the sequence and is reported as the caller's error text. In the checks, an
 * empty Denial means that nothing stands against the login.
 */
#include "auth/access_policy.h"

#include <drovane/log.h>

#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "domain/user_id.h"
#include "platform/access_verdict.h"

namespace drovane::auth {
namespace {

using Denial = std::optional<Refusal>;

bool is_active(std::string_view status) { return equals_ignoring_case(status, "active"); }

constexpr const char* kDomainStatus = "inetDomainStatus";
constexpr const char* kDomainFilter = "mailDomainAllowedServiceAccess";

// A value that cannot be read says nothing that may be taken for "active".
Denial check_domain_status(const domain::Domain& domain) {
  const domain::Domain::Lookup status = domain.attribute(kDomainStatus);
  // A domain without the attribute counts as active; only a value that is present can disable it.
  if (status.unreadable || (status.first() && !is_active(status.first()))) {
    return Refusal{VERIFYPASS_DOMAIN_DISABLED};
  }
  return std::nullopt;
}

Denial check_domain_address(const domain::Domain& domain, const char* client_addr) {
  const domain::Domain::Lookup found = domain.attribute(kDomainFilter);
  const std::string* unreadable = found.unreadable;
  const char* filter = found.first();
  if (!filter && !unreadable) return std::nullopt;

  // An unreadable filter is treated as an invalid one and so refuses, since skipping it would lift
  // the restriction it was meant to set.
  const AccessVerdict verdict =
      unreadable ? AccessVerdict::kInvalidFilter : apply_access_filter(filter, client_addr);
  if (verdict == AccessVerdict::kAllowed) return std::nullopt;
  if (verdict == AccessVerdict::kInvalidFilter) {
    hvlog(nullptr, HVLOG_DEBUG, "Domain %s has invalid mailDomainAllowedServiceAccess value: %s",
          printable(domain.name()).c_str(), printable(unreadable ? *unreadable : filter).c_str());
  }
  return Refusal{VERIFYPASS_DISALLOWED_DOMAIN};
}

Denial check_user_status(const UserEntry& entry) {
  if (entry.status && !is_active(*entry.status)) return Refusal{VERIFYPASS_DISABLED_ACCOUNT};
  return std::nullopt;
}

// The domain is judged before the account, so a disabled account in a disabled domain is refused
// for the domain. Without a domain only the account's status counts.
Denial check_access(const verifypass_req& request, const UserEntry& entry, const domain::Domain* domain) {
  if (request.skip_policy) return std::nullopt;
  if (domain) {
    if (auto denial = check_domain_status(*domain)) return denial;
    if (auto denial = check_domain_address(*domain, request.client_addr)) return denial;
  }
  return check_user_status(entry);
}

}  // namespace

bool may_reach(const char* named_domain, const userattrs& record) {
  return record.domain || !named_domain ||
         domain::is_default_domain(named_domain, verifier().default_domain.get());
}

Outcome<UserAttrs> admit(const verifypass_req& request, const UserEntry& entry, const char* domain) {
  // Compares the pointer, not the text, so callers must pass the constant itself.
  const bool has_none = domain == VERIFYPASS_NO_DOMAIN;
  const domain::Located located = has_none ? domain::Located() : domain::locate_by_dn(nullptr, entry.dn);
  // A failed look-up must end here: going on with no holder would skip the domain checks.
  if (located.failed()) return domain_failure(located);

  const domain::Domain* holder = located.domain.get();
  if (auto denial = check_access(request, entry, holder)) return *denial;
  // A name given by the caller is kept as it is. The marker for no domain must not reach the
  // record as a name, so it is replaced here as a null is.
  if (has_none || !domain) domain = holder ? holder->name().c_str() : nullptr;
  return make_userattrs(entry, domain, holder);
}

}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

// Returns 0 with a record that the caller then owns. On a refusal `*attrs` stays null, as it had
// to be on entry.
int check_authpolicy(const verifypass_req* request, userattrs** attrs, LDAPMessage* entry, const char* domain,
                     const char** error_text) noexcept {
  DROVANE_ASSERT(request && error_text);
  DROVANE_ASSERT_AS(attrs && !*attrs, "pattrs && !*pattrs");
  Outcome<UserEntry> user = read_user_entry(entry);
  Outcome<UserAttrs> record = user ? admit(*request, *user, domain) : user.refusal();
  if (!record) return record.refusal().report(error_text, -1);
  *attrs = record->release();
  return 0;
}

// Refuses every call, and clears whichever outputs were given so that no stale pointer is left in
// them.
int check_proxyauth(const void* /*word1*/, const void* /*word2*/, const void* /*word3*/, userattrs** attrs,
                    const char** error_text) noexcept {
  if (attrs) *attrs = nullptr;
  if (error_text) *error_text = nullptr;
  return -1;
}
