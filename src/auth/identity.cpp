#include "auth/identity.h"

#include <algorithm>
#include <optional>
#include <span>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "config/settings.h"

namespace drovane::auth {
namespace {

constexpr std::string_view kAnonymous = "anonymous";
constexpr std::string_view kAnyone = "anyone";
constexpr std::string_view kGroupPrefix = "group:";

constexpr auth_state auth_anonymous = {0, "anonymous", nullptr, nullptr, 0, nullptr, 0};
auth_state auth_nocheck = {1, "", nullptr, nullptr, 0, nullptr, 0};

const auth_state& or_anonymous(const auth_state* state) { return state ? *state : auth_anonymous; }

// Without the colon, no identifier can pass for a group.
bool is_identifier_character(char c) {
  return c >= ' ' && c <= '~' && std::string_view("%&*/:?\\").find(c) == std::string_view::npos;
}

std::optional<std::string_view> canonical_form(std::string_view identifier) {
  if (equals_ignoring_case(identifier, kAnonymous)) return kAnonymous;
  if (equals_ignoring_case(identifier, kAnyone) || equals_ignoring_case(identifier, "anybody"))
    return kAnyone;
  if (identifier.size() >= AUTH_CANON_SZ || identifier.starts_with('-')) return std::nullopt;
  if (!std::ranges::all_of(identifier, is_identifier_character)) return std::nullopt;
  return identifier;
}

struct QualifiedName {
  explicit QualifiedName(std::string_view text)
      : local(text.substr(0, text.rfind('@'))), at_domain(text.substr(local.size())) {}

  std::string_view local;
  std::string_view at_domain;  // with its at sign, or empty
};

std::span<char*> names(char** array, int count) {
  return {array, array && count > 0 ? static_cast<size_t>(count) : 0};
}

bool contains(std::span<char*> list, std::string_view name) {
  return std::ranges::any_of(list, [name](const char* element) { return element == name; });
}

void free_names(char** array, int count) {
  for (char* name : names(array, count)) std::free(name);
  std::free(array);
}

std::optional<std::string> domain_of(std::string_view userid) {
  const QualifiedName name(userid);
  if (name.at_domain.empty()) return config::setting("service.defaultdomain");
  return std::string(name.at_domain.substr(1));
}

bool contains_word(std::string_view list, std::string_view word) {
  for (size_t start = list.find(word); start != std::string_view::npos; start = list.find(word, start + 1)) {
    const size_t end = start + word.size();
    if ((start == 0 || list[start - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
  }
  return false;
}

}  // namespace

int match_identifier(const auth_state* state, std::string_view identifier) {
  const auth_state& user = or_anonymous(state);
  const QualifiedName own(user.userid);
  const QualifiedName named(identifier);

  if (named.local == kAnyone && (named.at_domain.empty() || named.at_domain == own.at_domain)) {
    return AUTH_MATCH_ANYONE;
  }
  if (identifier == user.userid) return AUTH_MATCH_SELF;
  if (own.local == kAnonymous || !identifier.starts_with(kGroupPrefix)) return AUTH_MATCH_NONE;
  identifier.remove_prefix(kGroupPrefix.size());
  return contains(names(user.groups, user.ngroups), identifier) ? AUTH_MATCH_GROUP : AUTH_MATCH_NONE;
}

}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

auth_state* const auth_dontCheckAcl = &auth_nocheck;

char* auth_canonifyid(const char* identifier, char* buffer) noexcept {
  DROVANE_ASSERT(identifier && buffer);
  const std::optional<std::string_view> canonical = canonical_form(identifier);
  if (!canonical) return nullptr;
  if (canonical->data() != buffer) copy_to_buffer(*canonical, {buffer, AUTH_CANON_SZ});
  return buffer;
}

auth_state* auth_newstate(const char* identifier, DomainMap* dmap) noexcept {
  CPtr<auth_state> state(static_cast<auth_state*>(std::calloc(1, sizeof(auth_state))));
  if (!state || !auth_canonifyid(identifier, state->userid)) return nullptr;
  state->dmap = dmap;
  return state.release();
}

void auth_freestate(auth_state* state) noexcept {
  if (!state || state == &auth_nocheck) return;
  free_names(state->groups, state->ngroups);
  free_names(state->admindomains, state->nadmindomains);
  std::free(state);
}

int auth_memberof(const auth_state* state, const char* identifier) noexcept {
  DROVANE_ASSERT(identifier);
  return match_identifier(state, identifier);
}

int auth_adminFor(const auth_state* state, const char* userid) noexcept {
  if (!state) return AUTH_ADMIN_NONE;
  if (state->admin) return AUTH_ADMIN_SITE;
  if (!userid) return AUTH_ADMIN_NONE;
  const std::optional<std::string> domain = domain_of(userid);
  const bool administers = domain && contains(names(state->admindomains, state->nadmindomains), *domain);
  return administers ? AUTH_ADMIN_DOMAIN : AUTH_ADMIN_NONE;
}

void auth_makeSiteAdmin(auth_state* state) noexcept {
  DROVANE_ASSERT(state);
  state->admin = 1;
}

int auth_isSiteorQRMAdmin(const auth_state* state) noexcept { return or_anonymous(state).admin; }

int auth_checkprotocol(const char* protocol, const char* list) noexcept {
  DROVANE_ASSERT(protocol);
  return !is_null_or_empty(list) && contains_word(list, protocol) ? 0 : 1;
}
