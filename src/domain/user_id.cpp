#include "domain/user_id.h"

#include <algorithm>

#include "base/text.h"
#include "ldap/entry.h"

namespace drovane::domain {
namespace {

constexpr std::string_view kSeparatorAttribute = "mailDomainUidSeparator";

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; }

bool has_blank_at_an_end(std::string_view text) {
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

bool is_usable(std::string_view local_part, std::string_view id) {
  return !local_part.empty() && id.size() < kUserIdCapacity && std::ranges::none_of(id, is_control) &&
         !has_blank_at_an_end(local_part) && !has_blank_at_an_end(id);
}

std::optional<std::string> usable_or_none(std::string_view local_part, std::string id) {
  if (!is_usable(local_part, id)) return std::nullopt;
  return id;
}

// None when the uid holds the separator without the domain after its last one.
std::optional<std::string_view> local_part_of(std::string_view uid, std::string_view domain_name,
                                              std::optional<char> separator) {
  if (!separator) return uid;
  const size_t last = uid.rfind(*separator);
  if (last == std::string_view::npos) return uid;
  if (!equals_ignoring_case(uid.substr(last + 1), domain_name)) return std::nullopt;
  return uid.substr(0, last);
}

bool names(std::string_view uid, std::string_view named, const Domain* domain) {
  if (equals_ignoring_case(uid, named)) return true;
  if (!domain) return false;
  const std::optional<std::string_view> local_part =
      local_part_of(uid, domain->name(), domain->uid_separator());
  return local_part && equals_ignoring_case(*local_part, named);
}

}  // namespace

std::string bare_id_separators(bool has_domain_map, std::string_view login_separators) {
  return concat(has_domain_map ? "@" : "", login_separators);
}

std::vector<std::string> uids_of(LDAPMessage* entry) {
  std::vector<std::string> uids = ldap::string_values(entry, "uid");
  const bool any_with_nul =
      std::ranges::any_of(uids, [](const std::string& uid) { return uid.find('\0') != std::string::npos; });
  if (any_with_nul) uids.clear();
  return uids;
}

const std::string* chosen_uid(std::span<const std::string> uids, std::optional<std::string_view> named,
                              const Domain* domain) {
  if (uids.size() == 1) return &uids.front();
  if (!named) return nullptr;
  const std::string* chosen = nullptr;
  for (const std::string& uid : uids) {
    if (!names(uid, *named, domain)) continue;
    if (chosen) return nullptr;
    chosen = &uid;
  }
  return chosen;
}

bool is_default_domain(std::string_view domain, const char* default_domain) {
  return default_domain && equals_ignoring_case(domain, default_domain);
}

std::optional<std::string> bare_user_id(std::string_view uid, std::string_view separators) {
  if (uid.find_first_of(separators) != std::string_view::npos) return std::nullopt;
  return usable_or_none(uid, std::string(uid));
}

std::optional<std::string> hosted_user_id(std::string_view uid, std::string_view domain_name,
                                          const Domain* domain) {
  if (domain && domain->attribute(kSeparatorAttribute).unreadable) return std::nullopt;
  const std::optional<std::string_view> local_part =
      local_part_of(uid, domain_name, domain ? domain->uid_separator() : std::nullopt);
  if (!local_part) return std::nullopt;
  return usable_or_none(*local_part, concat(*local_part, '@', domain_name));
}

std::optional<std::string> user_id(std::string_view uid, const Domain* domain, const char* default_domain,
                                   std::string_view separators) {
  if (!domain || is_default_domain(domain->name(), default_domain)) return bare_user_id(uid, separators);
  return hosted_user_id(uid, domain->name(), domain);
}

}  // namespace drovane::domain
