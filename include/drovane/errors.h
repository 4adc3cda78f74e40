/* The library's error codes, and their texts in NSPR's error registry.
 *
 * Once a table is installed, PR_ErrorToString(code, language) gives the text of each of its codes, and
 * PR_ErrorToName(code) the name it has here. The texts are UTF-8 and last as long as the process.
 *
 * Any thread may read texts. Installing is for start-up, before other threads do. */
#ifndef DROVANE_ERRORS_H
#define DROVANE_ERRORS_H

#include <drovane/api.h>
#include <prerror.h>

DROVANE_BEGIN_DECLS

/* The first code of each table, and how many it has. */
enum {
  ERROR_TABLE_BASE_dmap = 0x7A76EA00,
  ERROR_TABLE_SIZE_dmap = 3,
  ERROR_TABLE_BASE_ldap = -1712920064, /* 0x99E6EA00 */
  ERROR_TABLE_SIZE_ldap = 98,
  ERROR_TABLE_BASE_vpwd = -1028891136, /* 0xC2AC5E00 */
  ERROR_TABLE_SIZE_vpwd = 21
};

/* "domainMap_err": the domain map. */
enum {
  DMAP_AOK = ERROR_TABLE_BASE_dmap + 0,
  DMAP_ENOENT = ERROR_TABLE_BASE_dmap + 1,
  DMAP_EPROVISION = ERROR_TABLE_BASE_dmap + 2
};

/* "verifypass_err": password verification and user look-ups. */
enum {
  VERIFYPASS_NO_DN = ERROR_TABLE_BASE_vpwd + 0,
  VERIFYPASS_NO_UID = ERROR_TABLE_BASE_vpwd + 1,
  VERIFYPASS_DOMAIN_MAP_UNINITIALIZED = ERROR_TABLE_BASE_vpwd + 2,
  VERIFYPASS_DOMAIN_UNKNOWN = ERROR_TABLE_BASE_vpwd + 3,
  VERIFYPASS_FAILED_TO_GET_DOMAIN = ERROR_TABLE_BASE_vpwd + 4,
  VERIFYPASS_DOMAIN_DISABLED = ERROR_TABLE_BASE_vpwd + 5,
  VERIFYPASS_DISALLOWED_DOMAIN = ERROR_TABLE_BASE_vpwd + 6,
  VERIFYPASS_SERVICE_NOT_AUTHORIZED = ERROR_TABLE_BASE_vpwd + 7,
  VERIFYPASS_ACCESS_DENIED_ADDRESS = ERROR_TABLE_BASE_vpwd + 8,
  VERIFYPASS_MAIL_ACCOUNT_DISABLED = ERROR_TABLE_BASE_vpwd + 9,
  VERIFYPASS_DISABLED_ACCOUNT = ERROR_TABLE_BASE_vpwd + 10,
  VERIFYPASS_USERID_TOO_LONG = ERROR_TABLE_BASE_vpwd + 11,
  VERIFYPASS_MULTIPLE_USERID = ERROR_TABLE_BASE_vpwd + 12,
  VERIFYPASS_USER_UNKNOWN = ERROR_TABLE_BASE_vpwd + 13,
  VERIFYPASS_NO_PASSWORD = ERROR_TABLE_BASE_vpwd + 14,
  VERIFYPASS_NO_PLAINTEXT_PASSWORD = ERROR_TABLE_BASE_vpwd + 15,
  VERIFYPASS_PASSWORD_INCORRECT = ERROR_TABLE_BASE_vpwd + 16,
  VERIFYPASS_FAILED_TO_INIT_LDAP = ERROR_TABLE_BASE_vpwd + 17,
  VERIFYPASS_INVALID_AUTHENTICATION_ID = ERROR_TABLE_BASE_vpwd + 18,
  VERIFYPASS_NOT_AUTHORIZED = ERROR_TABLE_BASE_vpwd + 19,
  VERIFYPASS_NO_LDAP_ENTRY = ERROR_TABLE_BASE_vpwd + 20
};

/* "ldapsdk_err": the base plus an LDAP result code. These are the registry's keys to the texts; the
 * directory calls return the plain result code. A result code without a name reads "Unknown error". */
enum {
  LDAPSDK_SUCCESS = ERROR_TABLE_BASE_ldap + 0,
  LDAPSDK_OPERATIONS_ERROR = ERROR_TABLE_BASE_ldap + 1,
  LDAPSDK_PROTOCOL_ERROR = ERROR_TABLE_BASE_ldap + 2,
  LDAPSDK_TIMELIMIT_EXCEEDED = ERROR_TABLE_BASE_ldap + 3,
  LDAPSDK_SIZELIMIT_EXCEEDED = ERROR_TABLE_BASE_ldap + 4,
  LDAPSDK_COMPARE_FALSE = ERROR_TABLE_BASE_ldap + 5,
  LDAPSDK_COMPARE_TRUE = ERROR_TABLE_BASE_ldap + 6,
  LDAPSDK_AUTH_METHOD_NOT_SUPPORTED = ERROR_TABLE_BASE_ldap + 7,
  LDAPSDK_STRONG_AUTH_REQUIRED = ERROR_TABLE_BASE_ldap + 8,
  LDAPSDK_PARTIAL_RESULTS = ERROR_TABLE_BASE_ldap + 9,
  LDAPSDK_REFERRAL = ERROR_TABLE_BASE_ldap + 10,
  LDAPSDK_ADMINLIMIT_EXCEEDED = ERROR_TABLE_BASE_ldap + 11,
  LDAPSDK_UNAVAILABLE_CRITICAL_EXTENSION = ERROR_TABLE_BASE_ldap + 12,
  LDAPSDK_CONFIDENTIALITY_REQUIRED = ERROR_TABLE_BASE_ldap + 13,
  LDAPSDK_SASL_BIND_IN_PROGRESS = ERROR_TABLE_BASE_ldap + 14,
  LDAPSDK_NO_SUCH_ATTRIBUTE = ERROR_TABLE_BASE_ldap + 16,
  LDAPSDK_UNDEFINED_TYPE = ERROR_TABLE_BASE_ldap + 17,
  LDAPSDK_INAPPROPRIATE_MATCHING = ERROR_TABLE_BASE_ldap + 18,
  LDAPSDK_CONSTRAINT_VIOLATION = ERROR_TABLE_BASE_ldap + 19,
  LDAPSDK_TYPE_OR_VALUE_EXISTS = ERROR_TABLE_BASE_ldap + 20,
  LDAPSDK_INVALID_SYNTAX = ERROR_TABLE_BASE_ldap + 21,
  LDAPSDK_NO_SUCH_OBJECT = ERROR_TABLE_BASE_ldap + 32,
  LDAPSDK_ALIAS_PROBLEM = ERROR_TABLE_BASE_ldap + 33,
  LDAPSDK_INVALID_DN_SYNTAX = ERROR_TABLE_BASE_ldap + 34,
  LDAPSDK_IS_LEAF = ERROR_TABLE_BASE_ldap + 35,
  LDAPSDK_ALIAS_DEREF_PROBLEM = ERROR_TABLE_BASE_ldap + 36,
  LDAPSDK_INAPPROPRIATE_AUTH = ERROR_TABLE_BASE_ldap + 48,
  LDAPSDK_INVALID_CREDENTIALS = ERROR_TABLE_BASE_ldap + 49,
  LDAPSDK_INSUFFICIENT_ACCESS = ERROR_TABLE_BASE_ldap + 50,
  LDAPSDK_BUSY = ERROR_TABLE_BASE_ldap + 51,
  LDAPSDK_UNAVAILABLE = ERROR_TABLE_BASE_ldap + 52,
  LDAPSDK_UNWILLING_TO_PERFORM = ERROR_TABLE_BASE_ldap + 53,
  LDAPSDK_LOOP_DETECT = ERROR_TABLE_BASE_ldap + 54,
  LDAPSDK_SORT_CONTROL_MISSING = ERROR_TABLE_BASE_ldap + 60,
  LDAPSDK_INDEX_RANGE_ERROR = ERROR_TABLE_BASE_ldap + 61,
  LDAPSDK_NAMING_VIOLATION = ERROR_TABLE_BASE_ldap + 64,
  LDAPSDK_OBJECT_CLASS_VIOLATION = ERROR_TABLE_BASE_ldap + 65,
  LDAPSDK_NOT_ALLOWED_ON_NONLEAF = ERROR_TABLE_BASE_ldap + 66,
  LDAPSDK_NOT_ALLOWED_ON_RDN = ERROR_TABLE_BASE_ldap + 67,
  LDAPSDK_ALREADY_EXISTS = ERROR_TABLE_BASE_ldap + 68,
  LDAPSDK_NO_OBJECT_CLASS_MODS = ERROR_TABLE_BASE_ldap + 69,
  LDAPSDK_RESULTS_TOO_LARGE = ERROR_TABLE_BASE_ldap + 70,
  LDAPSDK_AFFECTS_MULTIPLE_DSAS = ERROR_TABLE_BASE_ldap + 71,
  LDAPSDK_SERVER_DOWN = ERROR_TABLE_BASE_ldap + 81,
  LDAPSDK_LOCAL_ERROR = ERROR_TABLE_BASE_ldap + 82,
  LDAPSDK_ENCODING_ERROR = ERROR_TABLE_BASE_ldap + 83,
  LDAPSDK_DECODING_ERROR = ERROR_TABLE_BASE_ldap + 84,
  LDAPSDK_TIMEOUT = ERROR_TABLE_BASE_ldap + 85,
  LDAPSDK_AUTH_UNKNOWN = ERROR_TABLE_BASE_ldap + 86,
  LDAPSDK_FILTER_ERROR = ERROR_TABLE_BASE_ldap + 87,
  LDAPSDK_USER_CANCELLED = ERROR_TABLE_BASE_ldap + 88,
  LDAPSDK_PARAM_ERROR = ERROR_TABLE_BASE_ldap + 89,
  LDAPSDK_NO_MEMORY = ERROR_TABLE_BASE_ldap + 90,
  LDAPSDK_CONNECT_ERROR = ERROR_TABLE_BASE_ldap + 91,
  LDAPSDK_NOT_SUPPORTED = ERROR_TABLE_BASE_ldap + 92,
  LDAPSDK_CONTROL_NOT_FOUND = ERROR_TABLE_BASE_ldap + 93,
  LDAPSDK_NO_RESULTS_RETURNED = ERROR_TABLE_BASE_ldap + 94,
  LDAPSDK_MORE_RESULTS_TO_RETURN = ERROR_TABLE_BASE_ldap + 95,
  LDAPSDK_CLIENT_LOOP = ERROR_TABLE_BASE_ldap + 96,
  LDAPSDK_REFERRAL_LIMIT_EXCEEDED = ERROR_TABLE_BASE_ldap + 97
};

/* Each installs its table and returns PR_ErrorInstallTable()'s result, 0 on success. verifypass_init()
 * installs the LDAP and verification tables; a daemon that wants the domain map's installs it itself, once.
 */
DROVANE_API PRErrorCode dmap_InitializePRErrorTable(void) DROVANE_NOEXCEPT;
DROVANE_API PRErrorCode ldap_InitializePRErrorTable(void) DROVANE_NOEXCEPT;
DROVANE_API PRErrorCode vpwd_InitializePRErrorTable(void) DROVANE_NOEXCEPT;

/* Makes the registry translate the texts of all tables, installed before or after. Only the first call has
 * an effect; verifypass_init() makes one.
 *
 * `languages` is NULL or a list of tags with commas between them, of which 511 characters and 197 tags count.
 * A language's code is its index in PR_ErrorLanguages(): "i-default", "en", then the other tags in order.
 *
 * Translations come from the ICU bundles `instance_directory`/bin/msg/bundles/TABLE/TAG.res, whose keys are
 * the names of the codes. Language 0, and whatever has no translation, gives the English text. */
DROVANE_API void et_install_language_plugin(const char *instance_directory,
                                            const char *languages) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
