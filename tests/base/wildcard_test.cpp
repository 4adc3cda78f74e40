#include <drovane/wildmat.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wildcard, ScoresAMatchByWhatThePatternPinsDown) {
  const struct {
    const char* text;
    const char* pattern;
    int result;
  } cases[] = {
      {"abc", "abc", 7},
      {"abc", "a*", 3},
      {"abc", "*", 1},
      {"abc", "**c", 3},
      {"abc", "a?c", 5},
      {"abc", "a[a-c]c", 6},
      {"abc", "a[^b]c", 0},
      {"abc", "a[^x]c", 6},
      {"ab", "abc", -1},
      {"abc", "ab", 0},
      {"", "", 1},
      {"", "*", 1},
      {"", "a", -1},
      {"A", "a", 0},
      {"a]", "a[]]", 5},
      {"-", "[-a]", 3},
      {"-", "[a-]", 2},
      {"b", "[ab", 2},
      {"a", "[", 0},
      {"*", "\\*", 3},
      {"\\", "\\", 0},
      {"a", "[a-\xe9]", 0},
      {"abcabd", "*abd", 7},
      {"abc", "*x", -1},
      {"store.partition.a.b.path", "store.partition.*.path", 43},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " against " + c.pattern);
    EXPECT_EQ(DoMatch(c.text, c.pattern), c.result);
    EXPECT_EQ(wildmat(c.text, c.pattern), std::max(c.result, 0));
  }
}

TEST(Wildcard, CopesWithAPatternOfVeryManyStars) {
  std::string pattern;
  for (int i = 0; i < 200'000; ++i) pattern += "*a";
  EXPECT_EQ(wildmat(std::string(200'050, 'a').c_str(), (pattern + "b").c_str()), 0);
}

TEST(Wildcard, TellsPatternsFromPlainNames) {
  EXPECT_EQ(iswildpat("service.imap.port"), 0);
  for (const char* pattern : {"*.flags", "a?", "[", "]", "\\", "^"})
    EXPECT_EQ(iswildpat(pattern), 1) << pattern;
}

}  // namespace
