/*
 * Checks address filters that are built from a text of allow and deny rules and then asked about
 * one client. Wrap_AddFilter parses the whole text before any of it counts, and getwrapanswer()
 * applies the rules in order. Each case starts with a new filter, as rules stay in it.
 */
#include <drovane/platform/access_filter.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Filter = std::unique_ptr<Wrap, decltype(&Wrap_Delete)>;

Filter new_filter() { return {Wrap_New(), Wrap_Delete}; }

TEST(AccessFilter, TheFirstMatchDecidesAndAnAllowRuleDeniesTheRest) {
  const struct {
    const char* rules;
    const char* client;
    int answer;
  } cases[] = {
      {"-10.0.0.5,+10.0.0.0/8", "10.0.0.5", WRAP_DENIED},
      {"-10.0.0.5, +10.0.0.0/8", "10.200.0.5", WRAP_ALLOWED},
      {"+10.0.0.0/8,-10.0.0.5", "10.0.0.5", WRAP_ALLOWED},
      {"-10.0.0.5,+10.0.0.0/8", "11.0.0.1", WRAP_DENIED},
      {"-10.0.0.5", "11.0.0.1", WRAP_ALLOWED},
      {"+192.0.2.77/26", "192.0.2.64", WRAP_ALLOWED},
      {"+192.0.2.77/26", "192.0.2.128", WRAP_DENIED},
      {"-*", "::1", WRAP_DENIED},
      {"+2001:db8::/33", "2001:DB8:7fff::1", WRAP_ALLOWED},
      {"+2001:db8::/33", "2001:db8:8000::1", WRAP_DENIED},
      {"-10.0.0.5", "::ffff:10.0.0.5", WRAP_DENIED},
      {"-::ffff:10.0.0.0/104", "10.1.2.3", WRAP_DENIED},
      {"+0.0.0.0/0", "::1", WRAP_DENIED},
      {"+::/0", "10.0.0.5", WRAP_DENIED},
      {"+::/0", "::1", WRAP_ALLOWED},
      {"+*", nullptr, WRAP_DENIED},
      {"+*", "localhost", WRAP_DENIED},
      {"-10.0.0.5", "10.0.0.5:143", WRAP_DENIED},
  };
  for (const auto& [rules, client, answer] : cases) {
    const Filter filter = new_filter();
    ASSERT_EQ(Wrap_AddFilter(filter.get(), WRAP_TERMINATED, rules), 0) << rules;
    EXPECT_EQ(getwrapanswer(filter.get(), client), answer) << rules << " for " << (client ? client : "NULL");
  }
}

TEST(AccessFilter, RefusesAnInvalidTextWhole) {
  const Filter filter = new_filter();
  // The number 4294967304 is 2^32 + 8 and would pass for 8 if it wrapped at 32 bits.
  for (const char* rules :
       {"", "+", "10.0.0.1", "-*,", "-*,+host.example", "+10.0.0", "+10.0.0.0/33", "+::/129", "+10.0.0.0/",
        "+10.0.0.0/-0", "+10.0.0.0/8x", "+10.0.0.0/4294967304", "+*/8"}) {
    EXPECT_EQ(Wrap_AddFilter(filter.get(), WRAP_TERMINATED, rules), WRAP_INVALID) << rules;
  }
  // Had the valid "-*" at the start of two of these texts been kept, this client would be denied.
  EXPECT_EQ(getwrapanswer(filter.get(), "10.0.0.1"), WRAP_ALLOWED);

  // An explicit length ends the text after "-*", so the words behind it are not parsed.
  EXPECT_EQ(Wrap_AddFilter(filter.get(), 2, "-* and more"), 0);
  EXPECT_EQ(getwrapanswer(filter.get(), "10.0.0.1"), WRAP_DENIED);
}

}  // namespace
