#include "ldap/codes.h"

#include <iterator>

#include "ldap/result_messages.h"

namespace drovane::ldap {
namespace {

// Mirrors libldap's -1 to -17 onto 81 to 97.
constexpr int mirrored(int code) { return LDAP_OTHER - code; }

static_assert(mirrored(LDAP_SERVER_DOWN) == DROVANE_LDAP_SERVER_DOWN);
static_assert(mirrored(LDAP_REFERRAL_LIMIT_EXCEEDED) == DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED);

}  // namespace

int from_native(int native_code) {
  if (native_code >= 0) return native_code;
  return native_code >= LDAP_REFERRAL_LIMIT_EXCEEDED ? mirrored(native_code) : DROVANE_LDAP_LOCAL_ERROR;
}

int from_server(int result_code) {
  const bool client_only = result_code < 0 || (result_code >= DROVANE_LDAP_SERVER_DOWN &&
                                               result_code <= DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED);
  return client_only ? LDAP_PROTOCOL_ERROR : result_code;
}

int code_of_result(LDAP* handle, LDAPMessage* result) {
  int result_code = LDAP_SUCCESS;
  const int parsed =
      ldap_parse_result(handle, result, &result_code, nullptr, nullptr, nullptr, nullptr, /*freeit=*/0);
  return parsed == LDAP_SUCCESS ? from_server(result_code) : from_native(parsed);
}

int last_error(LDAP* handle) {
  int native_code = LDAP_LOCAL_ERROR;
  ldap_get_option(handle, LDAP_OPT_RESULT_CODE, &native_code);
  return from_native(native_code);
}

int failure_of(LDAP* handle) {
  const int code = last_error(handle);
  return code == LDAP_SUCCESS ? DROVANE_LDAP_LOCAL_ERROR : code;
}

const char* error_text(int code) {
  if (code < 0) return "Unknown error";
  return code < std::ssize(kResultMessages) ? kResultMessages[code].en_text : ldap_err2string(code);
}

}  // namespace drovane::ldap
