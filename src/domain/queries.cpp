#include <drovane/domain_map.h>

#include <cstring>
#include <utility>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "domain/dc_names.h"
#include "ldap/codes.h"

namespace drovane::domain {
namespace {

// LDAP result codes lie below it, those of the error registry above.
constexpr int kFirstRegistryCode = 255;

// dmap_get_values() reads both versions alike.
constexpr int kAnySchema = DMAP_SCHEMA_1;

struct Query {
  DomainMap* map;
  int how;
  const char* key;
  DmapDomain** handle;
  int mode;

  bool keeps_domain() const { return mode == DMAP_MODE_KEEP || mode == DMAP_MODE_KEEP_ALIAS; }
};

int locate(const Query& query) {
  DomainMap* map = query.map ? query.map : verifypass_get_dmap();
  if (!map) return DMAP_NO_ANSWER;
  if (query.how != DMAP_BY_NAME && query.how != DMAP_BY_DN) return *query.handle ? 0 : DMAP_NO_ANSWER;

  const char* key = or_empty(query.key);
  const auto find = query.how == DMAP_BY_NAME ? dmap_locate_domain : dmap_locate_basedn;
  return find(map, key, std::strlen(key), query.handle, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// What `read` makes of the query's domain; null without one.
template <typename Read>
auto verifypass_dmap_retrieve_data(const Query& query, int* error, Read read) -> decltype(read(nullptr)) {
  DROVANE_ASSERT(query.handle);
  const int code = locate(query);
  if (error) *error = code;
  if (code != 0) return nullptr;

  const auto answer = read(*query.handle);
  if (!query.keeps_domain()) dmap_release_domain(std::exchange(*query.handle, nullptr), nullptr);
  return answer;
}

char* retrieve_text(const Query& query, int* error, const char* (*text_of)(const DmapDomain*)) {
  return verifypass_dmap_retrieve_data(query, error, [&](const DmapDomain* domain) {
    return query.keeps_domain() ? const_cast<char*>(text_of(domain)) : copy_string(text_of(domain)).release();
  });
}

}  // namespace
}  // namespace drovane::domain

using namespace drovane;
using namespace drovane::domain;

char** verifypass_dmap_get_values(DomainMap* map, int how, const char* key, DmapDomain** handle,
                                  const char* attribute, int mode, int* error) noexcept {
  const Query query{map, how, key, handle, mode};
  return verifypass_dmap_retrieve_data(query, error, [&](const DmapDomain* domain) {
    char** values = nullptr;
    const int code = query.keeps_domain()
                         ? dmap_get_values(domain, attribute, &values, kAnySchema, nullptr)
                         : dmap_get_values_copy(domain, attribute, &values, nullptr, kAnySchema, nullptr);
    if (error) *error = code;
    return values;
  });
}

char* verifypass_dmap_get_base_dn(DomainMap* map, int how, const char* key, DmapDomain** handle, int mode,
                                  int* error) noexcept {
  return retrieve_text({map, how, key, handle, mode}, error,
                       [](const DmapDomain* domain) { return dmap_get_base_dn(domain, nullptr); });
}

char* verifypass_dmap_get_domain_name(DomainMap* map, int how, const char* key, DmapDomain** handle, int mode,
                                      int* error) noexcept {
  return retrieve_text({map, how, key, handle, mode}, error, dmap_get_domain_name);
}

DomainMap* domainMap_init(LdPoolCtx* pool, const char* root) noexcept {
  DmapParameters* parameters = dmap_initialize_parameters();
  parameters->pool = pool;
  parameters->root = root;
  return dmap_initialize_domain_map(parameters, nullptr);
}

void domainMap_end(DomainMap* map) noexcept { dmap_dispose_domain_map(map, nullptr); }

char** domainMap_get_values(DomainMap* map, const char* domain, const char* attribute, int* error) noexcept {
  DmapDomain* handle = nullptr;
  return verifypass_dmap_get_values(map, DMAP_BY_NAME, domain, &handle, attribute, DMAP_MODE_COPY, error);
}

char* domainMap_get_namespace(DomainMap* map, const char* domain, int* error) noexcept {
  DmapDomain* handle = nullptr;
  return verifypass_dmap_get_base_dn(map, DMAP_BY_NAME, domain, &handle, DMAP_MODE_COPY, error);
}

char* domainMap_get_domain(DomainMap* map, const char* dn, int* error) noexcept {
  DmapDomain* handle = nullptr;
  return verifypass_dmap_get_domain_name(map, DMAP_BY_DN, dn, &handle, DMAP_MODE_COPY, error);
}

const char* domainMap_err2string(int code) noexcept {
  if (code == 0) return PR_ErrorToString(DMAP_AOK, PR_LANGUAGE_I_DEFAULT);
  if (code >= kFirstRegistryCode) return PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  return drovane::ldap::error_text(code);
}

void domainMap_add_attributes(DomainMap* /*map*/, const char* const* /*attributes*/) noexcept {}

int domainMap_is_admin_id(DomainMap* /*map*/, const char* /*userid*/, const char* /*domain*/,
                          int* /*result*/) noexcept {
  return 0;
}

char* dns_to_domain_dn(const char* name, const char* suffix) noexcept {
  DROVANE_ASSERT(name && suffix);
  const std::optional<std::string> dn = dc_dn_of(name, suffix);
  return dn ? copy_string(*dn).release() : nullptr;
}
