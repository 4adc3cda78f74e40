// NSPR finds a message by its position: each list is in the order of its codes, without gaps.
#include <drovane/errors.h>

#include <iterator>

#include "ldap/result_messages.h"

namespace drovane::errors {
namespace {

constexpr PRErrorMessage kDomainMapMessages[] = {
    {"DMAP_AOK", "Success"},
    {"DMAP_ENOENT", "Entry not found"},
    {"DMAP_EPROVISION", "Provisioning error"},
};

constexpr PRErrorMessage kVerificationMessages[] = {
    {"VERIFYPASS_NO_DN", "Unable to get DN of LDAP entry"},
    {"VERIFYPASS_NO_UID", "Cannot get value of uid attribute"},
    {"VERIFYPASS_DOMAIN_MAP_UNINITIALIZED", "Domain map unitialized"},
    {"VERIFYPASS_DOMAIN_UNKNOWN", "Domain unknown"},
    {"VERIFYPASS_FAILED_TO_GET_DOMAIN", "Could not get domain information"},
    {"VERIFYPASS_DOMAIN_DISABLED", "Domain is disabled"},
    {"VERIFYPASS_DISALLOWED_DOMAIN", "Access to this service denied from this address"},
    {"VERIFYPASS_SERVICE_NOT_AUTHORIZED", "Service not authorized"},
    {"VERIFYPASS_ACCESS_DENIED_ADDRESS", "Access denied from this address"},
    {"VERIFYPASS_MAIL_ACCOUNT_DISABLED", "Mail account is disabled"},
    {"VERIFYPASS_DISABLED_ACCOUNT", "Account is disabled"},
    {"VERIFYPASS_USERID_TOO_LONG", "userid too long"},
    {"VERIFYPASS_MULTIPLE_USERID", "Userid is not unique in directory"},
    {"VERIFYPASS_USER_UNKNOWN", "User unknown"},
    {"VERIFYPASS_NO_PASSWORD", "Cannot get value of password attribute"},
    {"VERIFYPASS_NO_PLAINTEXT_PASSWORD", "User does not have plaintext password in LDAP"},
    {"VERIFYPASS_PASSWORD_INCORRECT", "Password incorrect"},
    {"VERIFYPASS_FAILED_TO_INIT_LDAP", "Failed to initialize ldap connection"},
    {"VERIFYPASS_INVALID_AUTHENTICATION_ID", "Invalid authentication id"},
    {"VERIFYPASS_NOT_AUTHORIZED", "Not authorized"},
    {"VERIFYPASS_NO_LDAP_ENTRY", "Unable to get LDAP entry"},
};

static_assert(std::size(kDomainMapMessages) == ERROR_TABLE_SIZE_dmap);
static_assert(std::size(ldap::kResultMessages) == ERROR_TABLE_SIZE_ldap);
static_assert(std::size(kVerificationMessages) == ERROR_TABLE_SIZE_vpwd);

constexpr PRErrorTable kDomainMapTable = {kDomainMapMessages, "domainMap_err", ERROR_TABLE_BASE_dmap,
                                          ERROR_TABLE_SIZE_dmap};
constexpr PRErrorTable kLdapTable = {ldap::kResultMessages, "ldapsdk_err", ERROR_TABLE_BASE_ldap,
                                     ERROR_TABLE_SIZE_ldap};
constexpr PRErrorTable kVerificationTable = {kVerificationMessages, "verifypass_err", ERROR_TABLE_BASE_vpwd,
                                             ERROR_TABLE_SIZE_vpwd};

}  // namespace
}  // namespace drovane::errors

using namespace drovane::errors;

PRErrorCode dmap_InitializePRErrorTable() noexcept { return PR_ErrorInstallTable(&kDomainMapTable); }

PRErrorCode ldap_InitializePRErrorTable() noexcept { return PR_ErrorInstallTable(&kLdapTable); }

PRErrorCode vpwd_InitializePRErrorTable() noexcept { return PR_ErrorInstallTable(&kVerificationTable); }
