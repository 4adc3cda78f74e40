#include <drovane/strings.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Strings, SkippingGivesNullWhenTheStringEndsFirst) {
  EXPECT_STREQ(str_skipspaces(" \ta b"), "a b");
  EXPECT_EQ(str_skipspaces(" \t"), nullptr);
  EXPECT_STREQ(str_skipnonspaces("a\tb"), "\tb");
  EXPECT_EQ(str_skipnonspaces("abc"), nullptr);
}

TEST(Strings, TrimTakesBlanksAndThenOneQuoteOffEachEnd) {
  const std::pair<std::string, const char*> cases[] = {{"  \" a b \"\t ", " a b "},
                                                       {"\"abc", "abc"},
                                                       {"abc  \"", "abc  "},
                                                       {"\"", ""},
                                                       {"\"  ", ""},
                                                       {"", ""}};
  for (auto [text, trimmed] : cases) EXPECT_STREQ(str_trim(text.data()), trimmed);
}

TEST(Strings, OnlyAsciiLettersAreRaised) {
  std::string text = "az-\xe9Z";
  EXPECT_STREQ(str_toupper(text.data()), "AZ-\xe9Z");
}

}  // namespace
