#pragma once

#include <drovane/certmap.h>
#include <gtest/gtest.h>

#include <string>

#include "support/certificates.h"
#include "support/slapd.h"

namespace drovane::test {

inline constexpr char kBase[] = "dc=example,dc=com";

// Makes `text` the rules of the process.
inline int load_rules(const std::string& text, const char* library_name = nullptr) {
  ldapu_list* issuers;
  ldapu_certinfo* default_record;
  return ldapu_certmap_init(TempDir().write("certmap.conf", text).c_str(), library_name, &issuers,
                            &default_record);
}

// `rdn` is relative to kBase, and `more` holds whole lines.
inline std::string person(const std::string& rdn, const std::string& uid, const std::string& more = "") {
  return "dn: " + rdn + "," + kBase + "\nobjectClass: inetOrgPerson\nsn: Person\ncn: " + uid +
         " person\nuid: " + uid + "\n" + more + "\n";
}

// A directory with kBase in it, and a connection to it through the default function table.
class DirectoryTest : public testing::Test {
 protected:
  DirectoryTest() {
    EXPECT_EQ(ldapu_simple_bind_s(ld, Slapd::kManagerDn, Slapd::kManagerPassword), LDAP_SUCCESS);
  }
  ~DirectoryTest() override { ldapu_unbind(ld); }

  int searches() const { return slapd.requests(Slapd::Request::kSearch); }

  Slapd slapd{"dn: dc=example,dc=com\nobjectClass: domain\ndc: example\n"};
  LDAP* ld = ldapu_init(Slapd::kHost, slapd.port());
};

}  // namespace drovane::test
