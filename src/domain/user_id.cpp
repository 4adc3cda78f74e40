#include "domain/user_id.h"

#include "base/text.h"
#include "ldap/entry.h"

namespace drovane::domain {
namespace {

bool is_usable(std::string_view local_part, std::string_view id) {
  return !local_part.empty() && id.size() < kUserIdCapacity &&
         id.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

std::optional<std::string> usable_or_none(std::string_view local_part, std::string id) {
  if (!is_usable(local_part, id)) return std::nullopt;
  return id;
}

}  // namespace

std::optional<std::string> uid_of(LDAPMessage* entry) {
  std::optional<std::string> uid = ldap::first_value(entry, "uid");
  if (uid && uid->find('\0') != std::string::npos) return std::nullopt;
  return uid;
}

bool is_default_domain(std::string_view domain, const char* default_domain) {
  return default_domain && equals_ignoring_case(domain, default_domain);
}

std::optional<std::string> bare_user_id(std::string_view uid, std::string_view separators) {
  if (uid.find_first_of(separators) != std::string_view::npos) return std::nullopt;
  return usable_or_none(uid, std::string(uid));
}

std::optional<std::string> hosted_user_id(std::string_view uid, std::string_view domain,
                                          std::optional<char> separator) {
  const std::string_view local_part = separator ? uid.substr(0, uid.rfind(*separator)) : uid;
  return usable_or_none(local_part, concat(local_part, '@', domain));
}

std::optional<std::string> user_id(std::string_view uid, const Domain* domain, const char* default_domain,
                                   std::string_view separators) {
  if (!domain || is_default_domain(domain->name(), default_domain)) return bare_user_id(uid, separators);
  return hosted_user_id(uid, domain->name(), domain->uid_separator());
}

}  // namespace drovane::domain
