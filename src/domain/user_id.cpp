#include "domain/user_id.h"

#include "base/text.h"
#include "ldap/entry.h"

namespace drovane::domain {

std::optional<std::string> uid_of(LDAPMessage* entry) {
  std::optional<std::string> uid = ldap::first_value(entry, "uid");
  if (uid && uid->find('\0') != std::string::npos) return std::nullopt;
  return uid;
}

bool is_default_domain(std::string_view domain, const char* default_domain) {
  return default_domain && equals_ignoring_case(domain, default_domain);
}

std::string hosted_user_id(std::string_view uid, std::string_view domain, std::optional<char> separator) {
  return concat(separator ? uid.substr(0, uid.rfind(*separator)) : uid, '@', domain);
}

std::string user_id(std::string_view uid, const Domain* domain, const char* default_domain) {
  if (!domain || is_default_domain(domain->name(), default_domain)) return std::string(uid);
  return hosted_user_id(uid, domain->name(), domain->uid_separator());
}

}  // namespace drovane::domain
