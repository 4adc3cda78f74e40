#pragma once

#include <string>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"

namespace drovane::test {

// An LDAP server on 127.0.0.1 that misbehaves in one way, and notes every request that reaches it. It dies
// with its owner at the latest.
class HostileLdapServer {
 public:
  enum class Mode {
    kSilent,          // answers nothing at all
    kBindThenSilent,  // answers the first bind of each connection, then nothing
    kRecord,          // answers every bind and update with success, and every search with no entries
    kDrop,            // answers binds, and closes the connection on any other request
    kNegative,        // answers binds, and every other request with the result code -1
    kStranger,        // answers binds, and every search with the entry cn=stranger,o=elsewhere and success
    kFlood,           // answers binds, and every search with 100000 entries of 1 KiB and no result
  };

  explicit HostileLdapServer(Mode mode);

  int port() const { return port_.number(); }
  std::string url() const;

  // One line for each request so far, in order: "bind <dn> <password>", "search <base>", "modify <dn>",
  // "add <dn>", "delete <dn>" or "other <tag>".
  Strings requests() const;

  // How many of them begin with `kind`, such as "bind".
  int count(const std::string& kind) const;

 private:
  TempDir directory_;
  ReservedPort port_;
  ChildProcess process_;
};

}  // namespace drovane::test
