#include "auth/refusal.h"

#include "ldap/entry.h"

namespace drovane::auth {

const char* Refusal::text() const {
  if (!is_ldap_result()) return PR_ErrorToString(code, language);
  // For a code beyond its tables, the registry would write a text into a buffer that all threads share.
  const int known = code < ERROR_TABLE_SIZE_ldap ? code : LDAP_OTHER;
  return PR_ErrorToString(ERROR_TABLE_BASE_ldap + known, language);
}

Refusal domain_failure(const domain::Located& located) {
  return {located.code == DMAP_EPROVISION ? int{VERIFYPASS_FAILED_TO_GET_DOMAIN} : located.code};
}

Refusal bind_failure(int ldap_code, PRLanguageCode language) {
  return {ldap_code == LDAP_INVALID_CREDENTIALS ? int{VERIFYPASS_PASSWORD_INCORRECT} : ldap_code, language};
}

Outcome<LDAPMessage*> only_entry(LDAPMessage* result, PRLanguageCode language) {
  const int count = ldap::count_entries(result);
  if (count == 0) return Refusal{VERIFYPASS_USER_UNKNOWN, language};
  if (count > 1) return Refusal{VERIFYPASS_MULTIPLE_USERID, language};
  LDAPMessage* entry = ldap::first_entry(result);
  if (!entry) return Refusal{VERIFYPASS_NO_LDAP_ENTRY, language};
  return entry;
}

}  // namespace drovane::auth
