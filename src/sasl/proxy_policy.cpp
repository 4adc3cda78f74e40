/*
 * Decides whether an authenticated identity may use the service and act under the requested name.
 * SASL enters at saslldap_authorize, which passes its arguments to authorize and keeps the outcome
 * in the connection context. An Authorization is then built for the one call and runs three checks
 * in turn: the right to act as the other user, the policy of the identity's domain, and the policy
 * held in the identity's own entry. The first check with a code other than SASL_OK ends the run.
 * The entry comes from the earlier look-up that left its result in ctx.authid, so that look-up
 * must have succeeded first.
 */
#include <drovane/administrators.h>
#include <drovane/auth.h>

#include <algorithm>

#include "base/text.h"
#include "domain/domain.h"
#include "platform/access_verdict.h"
#include "sasl/connection.h"
#include "sasl/properties.h"

namespace drovane::sasl {
namespace {

using Values = std::span<const char* const>;

std::optional<std::string_view> domain_of(std::string_view user) {
  const size_t at = user.rfind('@');
  return at == std::string_view::npos ? std::nullopt : std::optional(user.substr(at + 1));
}

// A missing status counts as active, so entries that do not carry the attribute stay usable. Any
// text other than "active", whatever its case, counts as inactive, including an empty one.
bool is_inactive(const char* status) { return status && !equals_ignoring_case(status, "active"); }

// These overloads let any_begins_with_service take both the plain strings of a domain and the
// Secret values of a user entry.
std::string_view text_of(std::string_view value) { return value; }
std::string_view text_of(const Secret& value) { return value.view(); }

// Whether an authenticated user may use the service, and as whom. Each check returns a SASL code.
class Authorization {
 public:
  // Keeps pointers and views into the arguments, so the object must not outlive the authorize call
  // that makes it.
  Authorization(const saslldap_conn_ctx& ctx, const char* identity, std::string_view default_realm)
      : ctx_(ctx),
        store_(ctx.server_ctx),
        identity_(identity),
        default_realm_(default_realm),
        service_(connection_property<char>(ctx.conn, SASL_SERVICE)) {}

  // Grants on the first reason that holds, with the tests that need no auth state first. Success
  // here settles only the choice of name: authorize still applies the domain and user policies to
  // the identity, administrators included.
  int check_proxy_rights(const char* requested_user, const char* dn) const {
    if (std::strcmp(requested_user, identity_) == 0) return SASL_OK;
    // Comes before the administrator tests, so even an administrator cannot act as a user of a
    // foreign realm while check_realm is set.
    if (is_in_foreign_realm(requested_user)) return SASL_BADPROT;
    // The name alone could be that of a user whom the option happens to match.
    if (ctx_.authid->is_siteadmin && login_is_siteadmin(identity_)) return SASL_OK;

    // The handle frees the state on each return below. An identity for which no state can be made
    // ends as SASL_NOUSER, before either of the remaining administrator tests.
    const Handle<auth_state, auth_freestate> state(auth_newstate(identity_, store_.map));
    if (!state) return SASL_NOUSER;
    if (login_is_QRMadmin(dn, store_.pool)) return SASL_OK;
    if (auth_adminFor(state.get(), requested_user) != AUTH_ADMIN_NONE) return SASL_OK;
    // Without a text of its own, the refusal would be reported with that of an earlier look-up.
    return forbid(kDenial, string_printf("%s may not act as %s", identity_, requested_user));
  }

  int check_domain() const {
    const std::optional<std::string_view> name = domain_of(identity_);
    // An identity without "@" names no domain, so there is no domain policy to apply to it.
    if (!name) return SASL_OK;
    if (is_in_foreign_realm(identity_)) return SASL_BADPROT;

    // Two outcomes are kept apart: a look-up that failed is reported as unavailable, which may
    // pass, while a look-up that worked but found no domain means that there is no such user.
    const domain::Located located = domain::locate_by_name(store_.map, *name);
    if (located.failed()) {
      return ctx_.fail(
          SASL_UNAVAIL, kFault,
          string_printf("Cannot get domain for %s: %s", identity_, domainMap_err2string(located.code)));
    }
    // The name was formed from the domain; one that is gone has taken its policy with it.
    if (!located.domain) {
      return ctx_.fail(SASL_NOUSER, kMiss,
                       string_printf("Cannot get namespace for domain %s: %s", std::string(*name).c_str(),
                                     domainMap_err2string(located.code)));
    }
    // SASL_OK is zero, so a nonzero code leaves at once. The status goes first, so a disabled
    // domain is reported as SASL_DISABLED even if a later check would refuse too.
    if (const int code = check_domain_status(*located.domain)) return code;
    if (const int code = check_domain_address(*located.domain)) return code;
    return check_domain_services(*located.domain);
  }

  // On the entry that the look-up of the authentication identity found, which the store remembers with all
  // the attributes of the policy, so that they need not pass through properties.
  int check_user() const {
    // Goes in the order that user_attributes_of sets up, and the first refusal decides the code
    // and the text. An attribute without values restricts nothing and is skipped, which also
    // guarantees check_user_attribute a non-empty span.
    for (const UserAttribute& attribute : store_.user_attributes) {
      const std::span<const Secret> values = values_of_authid(attribute);
      if (values.empty()) continue;
      const char* property = attribute.property.c_str();
      // A property, and so a daemon, would see only the text before the NUL.
      const auto with_nul = std::ranges::find_if(
          values, [](const Secret& value) { return value.view().find('\0') != std::string_view::npos; });
      // Refuses whichever kind of attribute it is, since the C-string checks would judge a
      // shortened value: "active" followed by a NUL and more text would pass as "active".
      if (with_nul != values.end()) return refuse_unreadable(attribute.kind, property, with_nul->view());
      if (const int code = check_user_attribute(attribute.kind, property, values)) return code;
    }
    return SASL_OK;
  }

 private:
  bool is_in_foreign_realm(std::string_view user) const {
    return ctx_.check_realm && domain_of(user).value_or(default_realm_) != default_realm_;
  }

  template <typename Range>
  bool any_begins_with_service(const Range& values) const {
    const std::string_view service = service_;
    // Compares as many leading characters as the service name has, ignoring case: for "imap", the
    // value "IMAP:all" matches. A shorter value such as "im" is cut to its own length by substr
    // and cannot match.
    return std::ranges::any_of(values, [service](const auto& value) {
      return equals_ignoring_case(text_of(value).substr(0, service.size()), service);
    });
  }

  // A value that cannot be read says nothing that may be taken for "active" or for an open address.
  int check_domain_status(const domain::Domain& domain) const {
    const char* attribute = store_.domain_attributes.status;
    const domain::Domain::Lookup status = domain.attribute(attribute);
    if (!status.unreadable && !is_inactive(status.first())) return SASL_OK;
    return ctx_.fail(SASL_DISABLED, kDenial, string_printf("Domain for %s is disabled", identity_));
  }

  int check_domain_address(const domain::Domain& domain) const {
    const std::string& attribute = store_.domain_attributes.access_filter;
    const domain::Domain::Lookup found = domain.attribute(attribute);
    const std::string* unreadable = found.unreadable;
    const char* filter = found.first();
    if (!filter && !unreadable) return SASL_OK;
    if (!ctx_.client_addr) {
      return forbid(
          kFault,
          string_printf("Domain for %s has IP restrictions, but server does not support IP restrictions",
                        identity_));
    }
    const AccessVerdict verdict =
        unreadable ? AccessVerdict::kInvalidFilter : apply_access_filter(filter, ctx_.client_addr);
    if (verdict == AccessVerdict::kAllowed) return SASL_OK;
    if (verdict == AccessVerdict::kInvalidFilter) {
      return forbid(kFault,
                    string_printf("Domain for %s has invalid %s value: %s", identity_, attribute.c_str(),
                                  unreadable ? printable(*unreadable).c_str() : filter));
    }
    return forbid(kDenial, string_printf("Access to this service denied to domain for %s from this address",
                                         identity_));
  }

  int check_domain_services(const domain::Domain& domain) const {
    // The attribute is null in families without such a list; the default Lookup then stands for
    // "nothing found" and leaves the services open.
    const char* attribute = store_.domain_attributes.authorized_services;
    const domain::Domain::Lookup found = attribute ? domain.attribute(attribute) : domain::Domain::Lookup();
    const Values services = until_null<const char* const>(found.values);
    const bool unreadable = found.unreadable != nullptr;
    // An absent list permits each service, but a list that exists must name this one. An
    // unreadable value refuses even when readable ones beside it would match.
    if (!unreadable && (services.empty() || any_begins_with_service(services))) return SASL_OK;
    return forbid(kDenial, string_printf("Service not authorized for domain for %s", identity_));
  }

  int check_user_attribute(UserAttribute::Kind kind, const char* property,
                           std::span<const Secret> values) const {
    using enum UserAttribute::Kind;
    // Needs at least one value. Status, access filter and denied words are judged by the first
    // value alone, whereas the two service lists are searched through all their values.
    const char* first = values.front().c_str();
    switch (kind) {
      case kStatus: return check_user_status(property, first);
      case kAccessFilter: return check_user_address(property, first);
      case kAuthorizedServices: return grant_service_if(any_begins_with_service(values), property);
      // The opposite of the case above: here a match refuses, and a list that does not mention the
      // service lets the user in.
      case kDeniedPrefixes: return grant_service_if(!any_begins_with_service(values), property);
      case kDeniedWords: return grant_service_if(auth_checkprotocol(service_, first) != 0, property);
    }
    // Reached only with a kind outside the enumeration, and then refuses. The switch has no
    // default, so compilers that check enum switches can point out a new kind without a case.
    return SASL_FAIL;
  }

  std::span<const Secret> values_of_authid(const UserAttribute& attribute) const {
    // The property is written "*mailUserStatus" while the entry holds "mailUserStatus"; LDAP
    // attribute names ignore case, hence the comparison.
    const std::string_view name = std::string_view(attribute.property).substr(1);  // after the "*"
    for (const usercache_result::Attribute& held : ctx_.authid->attributes) {
      if (equals_ignoring_case(held.name, name)) return held.values;
    }
    return {};
  }

  // Gives an unreadable value the same code as a refusal by the ordinary check of its kind, so a
  // daemon need not tell them apart. For a list of denied services this means refusal as well,
  // since what the list forbids cannot be known.
  int refuse_unreadable(UserAttribute::Kind kind, const char* property, std::string_view value) const {
    using enum UserAttribute::Kind;
    if (kind == kStatus) return disable_account(property);
    if (kind != kAccessFilter) return grant_service_if(false, property);
    // Tested before the filter is called invalid, in the same order as check_user_address.
    if (!ctx_.client_addr) return refuse_without_address();
    return forbid(kFault, string_printf("Entry for %s has invalid %s value: %s", identity_, property,
                                        printable(value).c_str()));
  }

  int disable_account(const char* property) const {
    // SASL_DISABLED tells the caller that the account itself is shut, unlike the SASL_NOAUTHZ of
    // forbid.
    return ctx_.fail(SASL_DISABLED, kDenial,
                     string_printf("Account %s is disabled (%s)", identity_, property));
  }

  int check_user_status(const char* property, const char* status) const {
    if (!is_inactive(status)) return SASL_OK;
    return disable_account(property);
  }

  int refuse_without_address() const {
    return forbid(
        kFault, string_printf("Entry for %s has IP restrictions, but server does not support IP restrictions",
                              identity_));
  }

  int check_user_address(const char* property, const char* filter) const {
    // A filter that cannot be tested for want of a client address refuses; skipping it would open
    // the account to clients that the filter may exclude.
    if (!ctx_.client_addr) return refuse_without_address();
    const AccessVerdict verdict = apply_access_filter(filter, ctx_.client_addr);
    if (verdict == AccessVerdict::kAllowed) return SASL_OK;
    // A filter that cannot be interpreted also refuses, but as a fault that quotes the value, so
    // that an administrator can find and correct the entry.
    if (verdict == AccessVerdict::kInvalidFilter) {
      return forbid(kFault,
                    string_printf("Entry for %s has invalid %s value: %s", identity_, property, filter));
    }
    return forbid(kDenial, string_printf("Access to this service for %s denied from client address (%s)",
                                         identity_, property));
  }

  int grant_service_if(bool authorized, const char* property) const {
    if (authorized) return SASL_OK;
    return forbid(kDenial, string_printf("Service not authorized for %s (%s)", identity_, property));
  }

  int forbid(ErrorKind kind, const std::string& text) const { return ctx_.fail(SASL_NOAUTHZ, kind, text); }

  const saslldap_conn_ctx& ctx_;
  const saslldap_server_ctx& store_;
  const char* identity_;
  std::string_view default_realm_;
  const char* service_;
};

int authorize(const saslldap_conn_ctx& ctx, const char* requested_user, const char* identity,
              const char* default_realm, propctx* properties) {
  // Must come before the test for an entry, because an anonymous login has none. Both names have
  // to be anonymous: an anonymous identity that asks for another name goes through the checks
  // below.
  if (is_anonymous_login(ctx.conn, identity) && is_anonymous_login(ctx.conn, requested_user)) return SASL_OK;

  // Properties are filled and cleared together: without this one, no other would restrict anything.
  const char* dn = authid_dn(properties);
  if (!dn || !ctx.authid) return ctx.fail_without_entry();

  // A null realm becomes an empty one, since a string_view must not be built from a null pointer.
  const Authorization authorization(ctx, identity, or_empty(default_realm));
  if (const int code = authorization.check_proxy_rights(requested_user, dn)) return code;
  if (const int code = authorization.check_domain()) return code;
  return authorization.check_user();
}

}  // namespace

// The lengths are ignored because both names are read as null-terminated strings. It is noexcept
// since its caller is a C library, through which no exception may pass.
int saslldap_authorize(sasl_conn_t* /*conn*/, void* context, const char* requested_user,
                       unsigned /*requested_length*/, const char* identity, unsigned /*identity_length*/,
                       const char* default_realm, unsigned /*realm_length*/, propctx* properties) noexcept {
  auto& ctx = *static_cast<saslldap_conn_ctx*>(context);
  const int code = authorize(ctx, requested_user, identity, default_realm, properties);
  // Set on each call, refusals included, so that an earlier success on the connection does not
  // outlast a later refusal.
  ctx.authorized = code == SASL_OK;
  return code;
}

}  // namespace drovane::sasl
