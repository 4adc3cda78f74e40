/*
 * Looks up error codes in the three installed tables and compares the texts and symbolic names
 * they give. One test holds fixed numbers against texts, the other reads the header itself and
 * checks every definition it finds there.
 */
#include <drovane/errors.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "support/files.h"

namespace drovane::test {
namespace {

class ErrorTables : public testing::Test {
 protected:
  // Runs before each test, so within one process the tables are installed repeatedly, and each
  // call must return 0 again.
  void SetUp() override {
    ASSERT_EQ(dmap_InitializePRErrorTable(), 0);
    ASSERT_EQ(ldap_InitializePRErrorTable(), 0);
    ASSERT_EQ(vpwd_InitializePRErrorTable(), 0);
  }
};

TEST_F(ErrorTables, GiveTheTextsUnderTheNumbersThatDaemonsKnow) {
  // Keys are unsigned because these numbers exceed the largest signed 32-bit value where they
  // begin with 9 or C; the cast below makes them negative codes.
  const std::map<uint32_t, const char*> texts = {
      {0x7A76EA00, "Success"},
      {0x7A76EA00 + 2, "Provisioning error"},
      {0x99E6EA00 + 15, "Unknown error"},
      {0x99E6EA00 + 49, "Invalid credentials"},
      {0x99E6EA00 + 81, "Can't contact LDAP server"},
      {0x99E6EA00 + 97, "Referral hop limit exceeded"},
      {0xC2AC5E00 + 2, "Domain map unitialized"},
      {0xC2AC5E00 + 20, "Unable to get LDAP entry"},
  };
  for (const auto& [code, text] : texts) {
    EXPECT_STREQ(PR_ErrorToString(static_cast<PRErrorCode>(code), PR_LANGUAGE_I_DEFAULT), text);
  }
  EXPECT_STREQ(PR_ErrorToName(ERROR_TABLE_BASE_ldap + 80), "LDAPSDK_ERROR_PLACE_HOLDER_37");
  EXPECT_EQ(PR_ErrorToName(LDAPSDK_REFERRAL_LIMIT_EXCEEDED + 1), nullptr);
}

// The lists are positional: one line out of place would give a code its neighbour's text.
TEST_F(ErrorTables, KnowEveryCodeOfTheHeaderByItsName) {
  const std::map<std::string, PRErrorCode> bases = {
      {"dmap", ERROR_TABLE_BASE_dmap}, {"ldap", ERROR_TABLE_BASE_ldap}, {"vpwd", ERROR_TABLE_BASE_vpwd}};
  const std::string header = read_file(DROVANE_ERRORS_HEADER);
  const std::regex definition(R"((\w+) = ERROR_TABLE_BASE_(\w+) \+ (\d+))");

  int codes = 0;
  for (std::sregex_iterator match(header.begin(), header.end(), definition), end; match != end; ++match) {
    EXPECT_STREQ(PR_ErrorToName(bases.at(match->str(2)) + std::stoi(match->str(3))), match->str(1).c_str());
    ++codes;
  }
  // Without this count, a pattern that matched nothing would let the test pass.
  EXPECT_EQ(codes, 3 + 60 + 21);
}

}  // namespace
}  // namespace drovane::test
