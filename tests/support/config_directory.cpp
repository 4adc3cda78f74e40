#include "support/config_directory.h"

#include <sstream>

namespace drovane::test {
namespace {

std::string entries(const Strings& properties) {
  std::ostringstream ldif;
  ldif << "dn: o=HalvorneRoot\nobjectClass: organization\no: HalvorneRoot\n\n"
       << "dn: " << ConfigDirectory::kServerDn << "\nobjectClass: hvServer\ncn: msg-one\n"
       << "userPassword: " << ConfigDirectory::kServerPassword << "\n\n"
       << "dn: " << ConfigDirectory::kConfigDn << "\nobjectClass: hvPropertySet\ncn: configuration\n";
  for (const std::string& property : properties) ldif << "hvProperty: " << property << "\n";
  return ldif.str();
}

std::string access_rules(const std::string& server_access) {
  std::ostringstream rules;
  rules << "access to dn.subtree=\"" << ConfigDirectory::kConfigDn << "\" by dn.exact=\""
        << ConfigDirectory::kServerDn << "\" " << server_access << " by * none\n"
        << SlapdOptions().access;
  return rules.str();
}

}  // namespace

ConfigDirectory::ConfigDirectory(const Strings& properties, const std::string& server_access)
    : Slapd(entries(properties), {.suffixes = {"o=HalvorneRoot"}, .access = access_rules(server_access)}) {}

Options ConfigDirectory::options() const {
  return {{"local.ldaphost", kHost},
          {"local.ldapport", std::to_string(port())},
          {"local.ldapsiedn", kServerDn},
          {"local.ldapsiecred", kServerPassword}};
}

}  // namespace drovane::test
