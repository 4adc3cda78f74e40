#include <drovane/platform/dmap.h>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "domain/map.h"
#include "ldap/dn.h"

struct DmapDomain {
  std::shared_ptr<const drovane::domain::Domain> record;
};

namespace drovane::domain {
namespace {

constexpr int kDefaultRefreshSeconds = 900;
constexpr int kOwnPoolMaxConnections = 1024;

bool are_usable(const DmapParameters& parameters) {
  return (parameters.schema_version == DMAP_SCHEMA_1 || parameters.schema_version == DMAP_SCHEMA_2) &&
         parameters.root && ldap::parse_dn(parameters.root) && (parameters.pool || parameters.host);
}

pool::PoolHandle make_own_pool(const DmapParameters& parameters) {
  LdPoolCtx* pool = nullptr;
  LdPoolCtx_New(parameters.bind_dn, parameters.bind_credential, parameters.host, parameters.root, nullptr,
                parameters.port, 0, kOwnPoolMaxConnections, LDPOOL_DEFAULT, LDPOOL_DEFAULT, LDPOOL_DEFAULT,
                LDAP_DEREF_ALWAYS, LDAP_VERSION3, /*connect_now=*/0, &pool);
  return pool::PoolHandle(pool);
}

int hand_out(Located located, DmapDomain** domain, int* code) {
  *domain = located.domain ? new DmapDomain{std::move(located.domain)} : nullptr;
  if (code) *code = located.code;
  return located.code;
}

// A caller who took an unreadable attribute for an absent one would admit what a status or a filter refuses.
int value_code(const DmapDomain& domain, const char* attribute) {
  return domain.record->unreadable_value(attribute) ? DROVANE_LDAP_DECODING_ERROR : 0;
}

}  // namespace
}  // namespace drovane::domain

using namespace drovane;
using namespace drovane::domain;

DmapParameters* dmap_initialize_parameters() noexcept {
  CPtr<DmapParameters> parameters = allocate_zeroed<DmapParameters>();
  parameters->schema_version = DMAP_SCHEMA_1;
  parameters->refresh_timeout = kDefaultRefreshSeconds;
  return parameters.release();
}

DomainMap* dmap_initialize_domain_map(DmapParameters* parameters, void* /*reserved*/) noexcept {
  DROVANE_ASSERT(parameters);
  const CPtr<DmapParameters> owner(parameters);
  if (!are_usable(*parameters)) return nullptr;

  pool::PoolHandle own_pool = parameters->pool ? nullptr : make_own_pool(*parameters);
  if (!parameters->pool && !own_pool) return nullptr;
  return std::make_unique<DomainMap>(*parameters, std::move(own_pool)).release();
}

void dmap_dispose_domain_map(DomainMap* map, void* /*reserved*/) noexcept { delete map; }

int dmap_locate_domain(DomainMap* map, const char* name, size_t length, DmapDomain** domain, void*, void*,
                       void*, void*, int* code) noexcept {
  DROVANE_ASSERT(map && name && domain);
  return hand_out(map->by_name({name, length}), domain, code);
}

int dmap_locate_basedn(DomainMap* map, const char* dn, size_t length, DmapDomain** domain, void*, void*,
                       void*, void*, int* code) noexcept {
  DROVANE_ASSERT(map && dn && domain);
  return hand_out(map->by_dn({dn, length}), domain, code);
}

void dmap_release_domain(DmapDomain* domain, void* /*reserved*/) noexcept { delete domain; }

const char* dmap_get_domain_name(const DmapDomain* domain) noexcept {
  DROVANE_ASSERT(domain);
  return domain->record->name().c_str();
}

const char* dmap_get_base_dn(const DmapDomain* domain, size_t* length) noexcept {
  DROVANE_ASSERT(domain);
  if (length) *length = domain->record->base_dn().size();
  return domain->record->base_dn().c_str();
}

int dmap_get_values(const DmapDomain* domain, const char* attribute, char*** values, int /*schema_version*/,
                    void* /*reserved*/) noexcept {
  DROVANE_ASSERT(domain && attribute && values);
  *values = domain->record->values(attribute);
  return value_code(*domain, attribute);
}

int dmap_get_values_copy(const DmapDomain* domain, const char* attribute, char*** values, size_t* count,
                         int /*schema_version*/, void* /*reserved*/) noexcept {
  DROVANE_ASSERT(domain && attribute && values);
  const std::span<char*> own = until_null(domain->record->values(attribute));
  *values = own.empty() ? nullptr : copy_string_array(own).release();
  if (count) *count = own.size();
  return value_code(*domain, attribute);
}

void dmap_free_values(char** values) noexcept { free_string_array(values); }
