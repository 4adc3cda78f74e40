/*
 * Builds search filters from a format and its arguments in a buffer of a given size, and compares
 * the text or the refusal with a table of rows. The death test covers formats with a conversion
 * other than %s and %%, which end the process.
 */
#include <drovane/ldap_pool.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PoolFilter, EscapesArgumentsAndNeverOverrunsTheBuffer) {
  // A conversion needs more room than its text: (uid=abc) is nine characters and a terminator, yet
  // 10 is refused and 11 is enough. A format without one fits exactly, as (a=b) does in 6.
  const struct {
    const char* format;
    const char* argument;
    size_t size;
    const char* filter;  // null: too long
  } cases[] = {
      {"(uid=%s)", "a*b", 64, R"((uid=a\2ab))"},
      {"(|(a=%s)(b=%s%%))", R"()(\%s)", 64, R"((|(a=\29\28\5c%s)(b=\29\28\5c%s%)))"},
      {"(uid=%s)", "abc", 11, "(uid=abc)"},
      {"(uid=%s)", "abc", 10, nullptr},
      {"(uid=%s)", "***", 16, nullptr},
      {"%s", "", 3, ""},
      {"%s", "", 2, nullptr},
      {"(a=b)", "", 6, "(a=b)"},
      {"(a=b)", "", 5, nullptr},
      {"", "", 1, ""},
      {"", "", 0, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.format << " with " << row.argument << " in " << row.size);
    std::vector<char> buffer(row.size, 'x');
    const int code = LdPool_BuildFilter(buffer.data(), row.size, row.format, row.argument, row.argument);
    ASSERT_EQ(code, row.filter ? 0 : LDPOOL_FILTER_TOO_LONG);
    if (row.filter) {
      EXPECT_STREQ(buffer.data(), row.filter);
    }
  }
}

TEST(PoolFilterDeathTest, StopsOnAnyOtherConversion) {
  char buffer[16];
  EXPECT_DEATH(LdPool_BuildFilter(buffer, sizeof buffer, "(a=%d)", 1), "filter format");
  EXPECT_DEATH(LdPool_BuildFilter(buffer, sizeof buffer, "(a=%"), "filter format");
}

}  // namespace
