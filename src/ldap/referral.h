#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ldap/connection.h"
#include "ldap/deadline.h"

namespace drovane::ldap {

// Where a request is sent.
struct Destination {
  std::string server;  // "scheme://host:port"; empty for the server that was asked first
  Target target;

  bool operator<(const Destination& other) const {
    return std::tie(server, target.dn, target.scope) <
           std::tie(other.server, other.target.dn, other.target.scope);
  }
};

// The URLs of a search reference or of a result with LDAP_REFERRAL. Any one of them will do.
std::vector<std::string> referral_urls(LDAP* handle, LDAPMessage* message);

// The URLs that version 2 appends to the text of a result with LDAP_PARTIAL_RESULTS. All are to be followed.
std::vector<std::string> version2_referral_urls(LDAP* handle, LDAPMessage* result);

// `implied` with whatever `url` says instead; none for a URL that cannot be followed. `home` is the handle on
// which the request was first sent. A filter in the URL is ignored: no server widens the caller's search.
std::optional<Destination> resolve_referral(const std::string& url, Destination implied, LDAP* home);

// A connection to `server` with the version and the limits of `home`, bound unless `credentials` is null.
// Connecting takes at most the connect limit of `home` or kBindLimit, whichever is less, and binding the
// credentials' limit; neither goes past `deadline`. False on failure.
Connection connect_for_referral(const std::string& server, LDAP* home, const Credentials* credentials,
                                const Deadline& deadline);

}  // namespace drovane::ldap
