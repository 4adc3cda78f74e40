/* LDAP result codes as this library returns and prints them.
 *
 * A code that a directory sends keeps its value and its name from <ldap.h>: LDAP_SUCCESS, LDAP_BUSY,
 * LDAP_INVALID_CREDENTIALS and so on. A failure on the client's side, for which <ldap.h> has a negative
 * code, is one of the codes below instead. Never compare a result with LDAP_SERVER_DOWN or its kin. */
#ifndef DROVANE_LDAP_CODES_H
#define DROVANE_LDAP_CODES_H

/* Makes <ldap.h> declare ldap_value_free(), which releases the value lists that the library hands out. */
#ifndef LDAP_DEPRECATED
#define LDAP_DEPRECATED 1
#endif
#include <ldap.h>

enum {
  DROVANE_LDAP_SERVER_DOWN = 81,
  DROVANE_LDAP_LOCAL_ERROR = 82,
  DROVANE_LDAP_ENCODING_ERROR = 83,
  DROVANE_LDAP_DECODING_ERROR = 84,
  DROVANE_LDAP_TIMEOUT = 85,
  DROVANE_LDAP_AUTH_UNKNOWN = 86,
  DROVANE_LDAP_FILTER_ERROR = 87,
  DROVANE_LDAP_USER_CANCELLED = 88,
  DROVANE_LDAP_PARAM_ERROR = 89,
  DROVANE_LDAP_NO_MEMORY = 90,
  DROVANE_LDAP_CONNECT_ERROR = 91,
  DROVANE_LDAP_NOT_SUPPORTED = 92,
  DROVANE_LDAP_CONTROL_NOT_FOUND = 93,
  DROVANE_LDAP_NO_RESULTS_RETURNED = 94,
  DROVANE_LDAP_MORE_RESULTS_TO_RETURN = 95,
  DROVANE_LDAP_CLIENT_LOOP = 96,
  DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED = 97
};

#endif
