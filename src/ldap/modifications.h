#pragma once

#include <drovane/ldap_codes.h>

#include <deque>
#include <string>
#include <vector>

namespace drovane::ldap {

// The attributes of an add request or the changes of a modify request.
class Modifications {
 public:
  Modifications() = default;
  Modifications(const Modifications&) = delete;
  Modifications& operator=(const Modifications&) = delete;

  // `operation` is LDAP_MOD_ADD, LDAP_MOD_DELETE or LDAP_MOD_REPLACE. Replacing with no values removes the
  // attribute, if the entry has it.
  void append(int operation, std::string attribute, std::vector<std::string> values);

  // Appends a copy of a caller's record, whose values may be strings or bytes.
  void append(const LDAPMod& record);

  bool empty() const { return changes_.empty(); }

  // Null-terminated; lasts until the next append().
  LDAPMod** get() { return list_.data(); }

 private:
  struct Change {
    std::string attribute;
    std::vector<std::string> values;
    std::vector<berval> bytes;
    std::vector<berval*> value_list;
    LDAPMod record;
  };

  std::deque<Change> changes_;  // never moves its elements, which point into themselves
  std::vector<LDAPMod*> list_ = {nullptr};
};

}  // namespace drovane::ldap
