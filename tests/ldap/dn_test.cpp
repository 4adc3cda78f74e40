#include "ldap/dn.h"

#include <gtest/gtest.h>

namespace drovane::ldap {
namespace {

TEST(LdapDn, ParsesToUnescapedValues) {
  const auto dn = parse_dn(R"(cn=Doe\2c John+uid=jd, o="A, B")");
  ASSERT_TRUE(dn);
  ASSERT_EQ(dn->size(), 2U);
  EXPECT_EQ(dn->at(0).at(0).value, "Doe, John");
  EXPECT_EQ(dn->at(0).at(1).type, "uid");
  EXPECT_EQ(dn->at(1).at(0).value, "A, B");

  EXPECT_FALSE(parse_dn("no equals sign"));
  EXPECT_FALSE(parse_dn(std::string_view("o=a\0,o=b", 8)));
}

TEST(LdapDn, ComparesByComponents) {
  const struct {
    const char* dn;
    const char* other;
    bool same;
    bool within;
  } cases[] = {
      {"UID=Ann, O=Acme", "uid=ann,o=acme", true, true}, {"cn=a+sn=b,o=acme", "sn=b+cn=a;o=acme", true, true},
      {"uid=ann,o=acme", "o=Acme", false, true},         {"uid=ann,o=acme", "", false, true},
      {"o=acme", "uid=ann,o=acme", false, false},        {"uid=ann,co=acme", "o=acme", false, false},
      {R"(uid=ann\,o=acme)", "o=acme", false, false},    {"junk", "junk", false, false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(same_dn(row.dn, row.other), row.same) << row.dn << " and " << row.other;
    EXPECT_EQ(is_within(row.dn, row.other), row.within) << row.dn << " and " << row.other;
  }
}

}  // namespace
}  // namespace drovane::ldap
