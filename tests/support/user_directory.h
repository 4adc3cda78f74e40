#pragma once

#include <drovane/ldap_pool.h>

#include <memory>
#include <string>

#include "support/instance.h"
#include "support/slapd.h"

namespace drovane::test {

// One server as the user directory and the configuration directory of a site with hosted domains.
//
//   domain        its entry says                                users
//   example.com   (the default domain)                          ann, bob, ops, off (inactive), hashed
//   hosted.org    users under o=Hosted Users, not its entry     ann, carl
//   plus.net      uid separator "+", filter uid=%U+%V           ann+plus.net
//   closed.org    inactive                                      ann
//   office.org    address filter -10.0.0.5,+10.0.0.0/8          ann
//   broken.org    an address filter that does not parse         ann
//
// ops is the one service administrator. hashed has a hashed password. "nomad" lies outside all domains. The
// site administrator "admin" is in the configuration directory only.
class UserDirectory : public Slapd {
 public:
  static constexpr const char* kSuffix = "o=internet";  // also the root of the domains
  static constexpr const char* kDefaultDomain = "example.com";
  static constexpr const char* kNomadDn = "uid=nomad,o=internet";
  static constexpr const char* kNomadPassword = "nomad-secret";
  static constexpr const char* kServiceAdminGroupDn = "cn=Service Administrators,o=internet";
  static constexpr const char* kSiteAdmin = "admin";
  static constexpr const char* kSiteAdminDn = "uid=admin,o=HalvorneRoot";
  static constexpr const char* kSiteAdminPassword = "admin-secret";

  // The suffixes of `server` are replaced.
  explicit UserDirectory(int schema_version = 1, SlapdOptions server = {});

  // The options of an instance that uses this directory for everything, with `changes` on top.
  Options options(Options changes = {}) const;

  // A pool that is bound as the manager.
  using Pool = std::unique_ptr<LdPoolCtx, decltype(&LdPoolCtx_Delete)>;
  Pool make_pool(int max_connections = 16) const;

  // These work for any two-label domain under com, net or org, whether it exists or not.
  std::string domain_dn(const std::string& domain) const;
  std::string base_dn(const std::string& domain) const;
  std::string user_dn(const std::string& uid, const std::string& domain) const;
  static std::string password(const std::string& uid, const std::string& domain);

  // Records for load(). `more` is further lines of LDIF, each with its line end. A user's mail is uid@domain.
  std::string domain_ldif(const std::string& domain, const std::string& more = "") const;
  std::string user_ldif(const std::string& uid, const std::string& domain,
                        const std::string& more = "") const;

  // Replaces the values of an attribute; none remove it.
  void replace(const std::string& dn, const std::string& attribute, const Strings& values) const;

 private:
  std::string domains_ldif() const;
  std::string users_ldif() const;

  int schema_version_;
};

}  // namespace drovane::test
