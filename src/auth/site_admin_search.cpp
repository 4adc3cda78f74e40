#include "auth/site_admin_search.h"

#include <cerrno>

#include "base/ldap_escape.h"
#include "base/secret.h"
#include "base/text.h"
#include "config/settings.h"
#include "pool/connector.h"
#include "pool/search.h"

namespace drovane::auth {

ldap::Connection open_config_directory() {
  if (config::switch_setting("local.ldapusessl", false)) {
    errno = EPROTONOSUPPORT;
    return {};
  }
  ldap::Connection connection = ldap::Connection::open(config::setting("local.ldaphost", "").c_str(),
                                                       config::int_setting("local.ldapport", 0));
  if (connection) connection.limit_connect_time(ldap::kBindLimit);
  return connection;
}

SiteAdminSearch search_site_admin(std::string_view login, const char* const* attributes) {
  SiteAdminSearch search;
  search.bind_dn = config::setting("local.ldapsiedn", "");
  search.filter = concat("(uid=", escape_filter_value(login), ')');

  search.connection = open_config_directory();
  if (!search.connection) return search;

  const Secret credential(
      CString(config_get_stringcopy(config_getdefaultcache(), "local.ldapsiecred", nullptr)));
  search.step = SiteAdminSearch::Step::kBind;
  search.code = search.connection.bind(search.bind_dn.c_str(), credential.c_str());
  if (search.code != LDAP_SUCCESS) return search;

  search.step = SiteAdminSearch::Step::kSearch;
  // Nor does a server that a referral names fill the process's memory.
  search.connection.referral_policy().referred_entry_limit = pool::kReferredEntryLimit;
  // As long as the pools' searches; but a directory that does not answer never holds a login for good.
  const timeval limit = ldap::to_timeval(pool::own_request_limit(pool::configured_search_seconds()));
  search.code = search.connection.search({.base = "o=HalvorneRoot",
                                          .filter = search.filter.c_str(),
                                          .attributes = attributes,
                                          .timeout = &limit},
                                         search.result);
  return search;
}

}  // namespace drovane::auth
