#include "pool/url_search.h"

#include <algorithm>

#include "base/text.h"
#include "ldap/url.h"

namespace drovane::pool {

UrlSearch::UrlSearch(const char* text) : url_(ldap::parse_url(text)) {}

int UrlSearch::check() const {
  if (!url_) return DROVANE_LDAP_PARAM_ERROR;
  const bool plain = equals_ignoring_case(url_->lud_scheme, "ldap");
  return plain && url_->lud_crit_exts == 0 ? LDAP_SUCCESS : DROVANE_LDAP_NOT_SUPPORTED;
}

ldap::Search UrlSearch::search(bool names_only, const timeval* timeout) const {
  return {.base = url_->lud_dn,
          .scope = url_->lud_scope,
          .filter = url_->lud_filter,
          .attributes = url_->lud_attrs,
          .names_only = names_only,
          .timeout = timeout};
}

bool UrlSearch::is_for(const Connector& connector) const {
  if (is_null_or_empty(url_->lud_host)) return true;
  const auto own = ldap::Connection::open(connector.host.c_str(), connector.port);
  return own && std::ranges::any_of(ldap::servers_of(own.handle()), [this](const ldap::Server& server) {
           return server.port == url_->lud_port && equals_ignoring_case(server.host, url_->lud_host);
         });
}

// The pool's password is for the pool's servers, not for whichever one a URL names.
int UrlSearch::divert(const Connector& connector, Lease& lease, const ldap::Deadline& deadline) const {
  ldap::Connection other;
  const int code =
      connector.open_anonymous(ldap::bracket_if_ipv6(url_->lud_host), url_->lud_port, other, deadline);
  lease.divert(std::move(other));
  return code;
}

}  // namespace drovane::pool
