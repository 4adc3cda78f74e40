#include "domain/map.h"

#include <algorithm>

#include "base/text.h"
#include "ldap/dn.h"

namespace drovane::domain {
namespace {

// Longer than any DNS name. It bounds what a client can make the cache hold.
constexpr size_t kMaxNameLength = 255;

DomainMap* sDomainMap = nullptr;

// Normalised DNs hold no comma inside a value.
std::string_view parent_of(std::string_view normalized) {
  const size_t comma = normalized.find(',');
  return comma == std::string_view::npos ? std::string_view() : normalized.substr(comma + 1);
}

size_t rdns_of(std::string_view normalized) {
  return normalized.empty() ? 0 : std::ranges::count(normalized, ',') + 1;
}

// slapd cuts a dc or associatedDomain value at a NUL, and would find the domain of the shorter name.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

void set_process_map(DomainMap* map) { sDomainMap = map; }

Located locate_by_name(DomainMap* map, std::string_view name) {
  if (!map) map = sDomainMap;
  return map ? map->by_name(name) : Located{nullptr, DMAP_NO_ANSWER};
}

Located locate_by_dn(DomainMap* map, std::string_view dn) {
  if (!map) map = sDomainMap;
  return map ? map->by_dn(dn) : Located{nullptr, DMAP_NO_ANSWER};
}

}  // namespace drovane::domain

using namespace drovane;
using namespace drovane::domain;

DomainMap::DomainMap(const DmapParameters& parameters, pool::PoolHandle own_pool)
    : own_pool_(std::move(own_pool)),
      tree_(own_pool_ ? own_pool_.get() : parameters.pool, parameters.schema_version, parameters.root,
            std::chrono::seconds(parameters.refresh_timeout)),
      names_(std::chrono::seconds(parameters.refresh_timeout)),
      bases_(std::chrono::seconds(parameters.refresh_timeout)) {}

Located DomainMap::by_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || holds_nul(name)) return {nullptr, DMAP_ENOENT};
  const std::string key = to_lower(name);
  return names_.find_or(key, [&] { return tree_.find_by_name(key); });
}

// Answers are kept for each DN on the way up, so all users of one container share them.
Located DomainMap::by_dn(std::string_view dn) {
  if (holds_nul(dn)) return {nullptr, DMAP_ENOENT};
  const std::optional<std::string> normalized = drovane::ldap::normalize_dn(dn);
  if (!normalized) return {nullptr, LDAP_INVALID_DN_SYNTAX};
  // Normalised DNs write a NUL inside a value as \00, and nothing else so.
  if (normalized->find("\\00") != std::string::npos) return {nullptr, DMAP_ENOENT};

  size_t deepest_base = 0;
  if (const int code = tree_.deepest_base(deepest_base)) return {nullptr, code};

  std::string_view candidate = *normalized;
  // Asking whether a user's own entry is a base would cost each user searches and a place in the cache.
  if (candidate.starts_with("uid=")) candidate = parent_of(candidate);
  // Every ancestor costs searches, and a DN may have any number of them; no base lies deeper than this one.
  for (size_t rdns = rdns_of(candidate); rdns > deepest_base; --rdns) candidate = parent_of(candidate);
  for (; !candidate.empty(); candidate = parent_of(candidate)) {
    const std::string key(candidate);
    Located answer = bases_.find_or(key, [&] { return tree_.find_by_base(key); });
    if (answer.code != DMAP_ENOENT) return answer;
  }
  return {nullptr, DMAP_ENOENT};
}

DomainMap* verifypass_get_dmap() noexcept { return sDomainMap; }
