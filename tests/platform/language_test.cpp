#include <drovane/platform/language.h>
#include <gtest/gtest.h>

#include "support/c_results.h"

namespace drovane::test {
namespace {

Strings accepted(const std::string& list) {
  TqlLanguage tags[TQL_MAX_LANGUAGES];
  return {tags, tags + TQL_AcceptLangList(list.c_str(), tags)};
}

TEST(LanguageList, GivesTheDistinctSafeTagsInOrder) {
  const std::pair<const char*, Strings> cases[] = {
      {"", {}},
      {" de-CH ,,zh_TW,de-CH,en", {"de-CH", "zh_TW", "en"}},
      {"EN,en", {"EN", "en"}},
      {"..,../de,a/b,a b,de;q=1,*,\xc3\xa9,fr", {"fr"}},
      {"seventeen-letters,eighteen---letters", {"seventeen-letters"}},
  };
  for (const auto& [list, tags] : cases) EXPECT_EQ(accepted(list), tags) << list;
}

TEST(LanguageList, StopsWhenTheArrayIsFull) {
  std::string list;
  for (char tag = 'a'; tag <= 'z'; ++tag) list += {tag, ','};
  EXPECT_EQ(accepted(list).back(), "p");
}

}  // namespace
}  // namespace drovane::test
