#include "auth/id_owner.h"

#include "auth/cache_settings.h"
#include "auth/filter_template.h"
#include "auth/verifier.h"
#include "base/immortal.h"
#include "base/text.h"
#include "config/settings.h"
#include "domain/user_id.h"
#include "ldap/dn.h"
#include "ldap/entry.h"
#include "platform/shared_digest_cache.h"
#include "pool/search.h"

namespace drovane::auth {
namespace {

constexpr const char* kNoAttributes[] = {LDAP_NO_ATTRS, nullptr};

struct IdSearch {
  std::string base;
  std::string filter;
};

// None when no login could find anybody there.
std::optional<Outcome<IdSearch>> search_for(DomainMap* map, const LoginSearch& login_search,
                                            std::string_view id) {
  const bool has_map = map || verifypass_get_dmap();
  const size_t at_sign = has_map ? id.rfind('@') : std::string_view::npos;
  const std::string_view local_part = id.substr(0, at_sign);
  const std::optional<std::string> domain =
      at_sign != std::string_view::npos ? std::optional(std::string(id.substr(at_sign + 1)))
      : login_search.default_domain     ? std::optional<std::string>(login_search.default_domain)
                                        : std::nullopt;

  domain::Located located;
  if (domain && has_map) {
    located = domain::locate_by_name(map, *domain);
    if (located.failed()) return Outcome<IdSearch>(domain_failure(located));
  }
  std::string base;
  if (located.domain) {
    base = located.domain->base_dn();
  } else if (!domain || domain::is_default_domain(*domain, login_search.default_domain)) {
    if (!login_search.default_base_dn) return std::nullopt;
    base = login_search.default_base_dn;
  } else {
    return std::nullopt;
  }

  // Such a filter refuses the domain's logins, and so finds nobody.
  if (located.domain && located.domain->unreadable_value("inetDomainSearchFilter")) return std::nullopt;
  const char* domain_template = located.first_value("inetDomainSearchFilter");
  const std::string filter_template =
      domain_template ? std::string(domain_template) : login_search.site_filter;
  SearchFilter filter = make_searchfilter(filter_template, local_part,
                                          domain ? std::optional<std::string_view>(*domain) : std::nullopt);
  if (filter.text.empty()) return std::nullopt;
  return Outcome<IdSearch>(IdSearch{std::move(base), std::move(filter.text)});
}

// Ids that were found to lead to their entries alone, remembered as long as a login is: a certificate maps to
// the same entry again and again, and each would cost a second search.
struct KnownOwners {
  SharedCache<std::string, void> ids{configured_cache_size(), configured_cache_seconds()};

  static std::string key(DomainMap* map, LdPoolCtx* pool, const LoginSearch& search, std::string_view id,
                         std::string_view dn) {
    // The texts hold no NUL, so none of them can pass for another.
    return concat(string_printf("%p %p", static_cast<void*>(map), static_cast<void*>(pool)), '\0',
                  or_empty(search.default_base_dn), '\0', or_empty(search.default_domain), '\0',
                  search.site_filter, '\0', id, '\0', dn);
  }
};

struct OwnerAnswer {
  std::optional<Refusal> refusal;
  bool found_entry = false;  // the id led to the entry itself
};

// Only an id that led to the entry itself may be remembered: one that found nobody can find another entry
// made later.
OwnerAnswer search_id_owner(DomainMap* map, LdPoolCtx* pool, const LoginSearch& login_search,
                            std::string_view id, std::string_view dn) {
  std::optional<Outcome<IdSearch>> search = search_for(map, login_search, id);
  if (!search) return {};
  if (!*search) return {search->refusal()};

  ldap::LdapResult result;
  const int code = pool::search(pool, (*search)->base.c_str(), LDAP_SCOPE_SUBTREE, (*search)->filter.c_str(),
                                kNoAttributes, result);
  if (code == LDAP_NO_SUCH_OBJECT) return {};
  if (code != LDAP_SUCCESS) return {Refusal{code}};
  switch (ldap::count_entries(result.get())) {
    case 0: return {};
    case 1: {
      const ldap::LdapString found = ldap::entry_dn(ldap::first_entry(result.get()));
      if (found && ldap::same_dn(found.get(), dn)) return {std::nullopt, true};
      return {Refusal{VERIFYPASS_NO_UID}};
    }
    default: return {Refusal{VERIFYPASS_NO_UID}};
  }
}

}  // namespace

LoginSearch verification_login_search(const char* default_base_dn, const char* default_domain) {
  return {default_base_dn, default_domain, config::setting("local.user.authfilter", defaultLoginFilter)};
}

std::optional<Refusal> check_id_owner(DomainMap* map, LdPoolCtx* pool, const LoginSearch& login_search,
                                      std::string_view id, std::string_view dn) {
  KnownOwners& known = immortal<KnownOwners>();
  const std::string key = KnownOwners::key(map, pool, login_search, id, dn);
  if (known.ids.contains(key)) return std::nullopt;
  const OwnerAnswer answer = search_id_owner(map, pool, login_search, id, dn);
  if (answer.found_entry) known.ids.add(key);
  return answer.refusal;
}

}  // namespace drovane::auth
