#pragma once

#include "support/instance.h"
#include "support/slapd.h"

namespace drovane::test {

// A configuration directory with the entries of one server, which alone may read and write its options.
class ConfigDirectory : public Slapd {
 public:
  static constexpr const char* kServerDn = "cn=msg-one,o=HalvorneRoot";
  static constexpr const char* kServerPassword = "server-secret";
  static constexpr const char* kConfigDn = "cn=configuration,cn=msg-one,o=HalvorneRoot";

  // `properties` are values of hvProperty, and `server_access` is an access level of slapd.
  explicit ConfigDirectory(const Strings& properties = {}, const std::string& server_access = "write");

  // The local.ldap* options that lead to the server's entry.
  Options options() const;

  Strings properties() const { return values(kConfigDn, "hvProperty"); }
};

}  // namespace drovane::test
