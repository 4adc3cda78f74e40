#include "ldap/codes.h"

namespace drovane::ldap {
namespace {

// Mirrors libldap's -1 to -17 onto 81 to 97, and back.
constexpr int mirrored(int code) { return LDAP_OTHER - code; }

static_assert(mirrored(LDAP_SERVER_DOWN) == DROVANE_LDAP_SERVER_DOWN);
static_assert(mirrored(LDAP_REFERRAL_LIMIT_EXCEEDED) == DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED);

}  // namespace

int from_native(int native_code) {
  if (native_code >= 0) return native_code;
  return native_code >= LDAP_REFERRAL_LIMIT_EXCEEDED ? mirrored(native_code) : DROVANE_LDAP_LOCAL_ERROR;
}

int last_error(LDAP* handle) {
  int native_code = LDAP_LOCAL_ERROR;
  ldap_get_option(handle, LDAP_OPT_RESULT_CODE, &native_code);
  return from_native(native_code);
}

const char* error_text(int code) {
  const bool client_side = code >= DROVANE_LDAP_SERVER_DOWN && code <= DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED;
  return ldap_err2string(client_side ? mirrored(code) : code);
}

}  // namespace drovane::ldap
