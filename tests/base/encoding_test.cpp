#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/ldap_escape.h"

namespace drovane {
namespace {

using namespace std::string_literals;

std::optional<std::string> decode_in_place(std::string text, Base64Syntax syntax) {
  const auto size = base64_decode(text, text.data(), syntax);
  return size ? std::optional(text.substr(0, *size)) : std::nullopt;
}

TEST(Base64, RoundTripsEveryGroupLength) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foobar", "Zm9vYmFy"}, {"\xff\0\xfe\xfb"s, "/wD++w=="}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(decode_in_place(text, Base64Syntax::kStrict), bytes);
  }
}

TEST(Base64, StrictRefusesWhatLenientReadsAsFarAsItCan) {
  const std::pair<std::string, std::string> cases[] = {{"Z", ""},     {"Zg", "f"},       {"Z===", ""},
                                                       {"Zg=a", "f"}, {"Zg==Zg==", "f"}, {"Zm9v\r\n", "foo"},
                                                       {"====", ""}};
  for (const auto& [text, prefix] : cases) {
    EXPECT_EQ(decode_in_place(text, Base64Syntax::kStrict), std::nullopt) << text;
    EXPECT_EQ(decode_in_place(text, Base64Syntax::kLenient), prefix) << text;
  }
}

TEST(LdapEscape, LeavesNoMetacharacterInAValue) {
  EXPECT_EQ(escape_filter_value("a*)(\\\0=\xe9"s), "a\\2a\\29\\28\\5c\\00=\xe9");
  EXPECT_EQ(escape_dn_value("#a b#,o=x+\\\0 "s), "\\23a b#\\2co\\3dx\\2b\\5c\\00\\20");
}

}  // namespace
}  // namespace drovane
