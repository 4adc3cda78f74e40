// The directory entry that holds a property set; docs/directory-schema.md describes it.
#pragma once

#include <string>
#include <vector>

#include "admin/property_text.h"
#include "base/secret.h"
#include "ldap/connection.h"

namespace drovane::admin {

struct EntryAddress {
  std::string host;
  int port;
  std::string dn;
  std::string bind_dn;
  Secret credential;
};

enum class Expect { kPresent, kAbsent };

// Every operation has a connection of its own and returns a PSET_* code. They are rare, and a connection kept
// between them would time out, or be shared with the children of the daemon.
class ConfigurationEntry {
 public:
  explicit ConfigurationEntry(EntryAddress address) : address_(std::move(address)) {}

  const std::string& dn() const { return address_.dn; }

  int read(Properties& properties) const;

  // Makes all of the changes, provided that their names are as expected. `result` then receives the whole
  // set.
  int write(const Properties& changes, Expect expect, Properties& result) const;

  int add_node(const std::string& name, std::vector<std::string> classes) const;

 private:
  // These return LDAP codes.
  int connect(ldap::Connection& connection) const;
  int read_texts(ldap::Connection& connection, std::vector<std::string>& texts) const;
  int replace_texts(ldap::Connection& connection, std::span<const std::string> texts,
                    const Properties& changes) const;

  EntryAddress address_;
};

}  // namespace drovane::admin
