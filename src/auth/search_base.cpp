#include "auth/search_base.h"

#include "auth/verifier.h"
#include "base/assertion.h"
#include "config/settings.h"
#include "domain/dc_names.h"

namespace drovane::auth {
namespace {

Outcome<SearchBase> configured_base() {
  const char* dn = verifier().default_basedn.get();
  if (!dn) return Refusal{VERIFYPASS_DOMAIN_UNKNOWN};
  return SearchBase{dn, {}};
}

// Where schema 1 would have a domain that the map does not know.
Outcome<SearchBase> derived_base(const char* name) {
  const char* dcroot = verifier().dcroot.get();
  if (dcroot && config::int_setting("local.schemaversion", DMAP_SCHEMA_1) == DMAP_SCHEMA_1) {
    if (std::optional<std::string> dn = domain::dc_dn_of(name, dcroot)) return SearchBase{std::move(*dn), {}};
  }
  return Refusal{VERIFYPASS_DOMAIN_UNKNOWN};
}

}  // namespace

Outcome<SearchBase> find_search_base(const char* domain) {
  if (!domain) return configured_base();
  if (!verifypass_get_dmap()) {
    if (domain == verifier().default_domain.get()) return configured_base();
    return Refusal{VERIFYPASS_DOMAIN_MAP_UNINITIALIZED};
  }
  const domain::Located located = domain::locate_by_name(nullptr, domain);
  if (located.failed()) return domain_failure(located);
  if (!located.domain) return derived_base(domain);
  return SearchBase{located.domain->base_dn(), located};
}

}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

char* get_domain_basedn(const char* domain, const char** error_text, int* must_free) noexcept {
  DROVANE_ASSERT(error_text);
  if (must_free) *must_free = 1;
  Outcome<SearchBase> base = find_search_base(domain);
  if (base) return copy_string(base->dn).release();
  *error_text = base.refusal().text();
  return nullptr;
}
