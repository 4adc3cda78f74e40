// Site administrators' entries in the configuration directory.
#pragma once

#include <string>
#include <string_view>

#include "ldap/connection.h"

namespace drovane::auth {

// A handle that is not yet connected or bound, which connects within ldap::kBindLimit. False, with errno set,
// when none can be made; and when local.ldapusessl is on, since passwords must then not travel in the clear.
ldap::Connection open_config_directory();

struct SiteAdminSearch {
  enum class Step { kOpen, kBind, kSearch };

  // The last step taken, and its LDAP code. With LDAP_SUCCESS, `result` holds any number of entries.
  Step step = Step::kOpen;
  int code = LDAP_OPERATIONS_ERROR;

  ldap::Connection connection;  // still open, for the administrator's own bind
  ldap::LdapResult result;      // outlives the connection
  std::string bind_dn;
  std::string filter;
};

// Binds as this server and searches for the entries of `login`, within ldap::kBindLimit and
// local.ldapsearchtimeout. Ask login_is_siteadmin() first.
SiteAdminSearch search_site_admin(std::string_view login, const char* const* attributes);

}  // namespace drovane::auth
