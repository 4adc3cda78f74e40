/*
 * Checks the functions for access lists, which are text: an identifier, a tab, its rights and
 * another tab for each entry. The tests turn rights into masks and back, work out a user's rights,
 * and edit entries through the address of a heap string, comparing the exact text that results.
 */
#include <drovane/acl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/c_results.h"

namespace {

using drovane::test::take_string;

TEST(Acl, ConvertsBetweenLettersAndMasks) {
  char buffer[ACL_RIGHTS_SIZE];
  EXPECT_EQ(acl_strtomask("adcpiwsrl"), 0x1FF);
  // The capital L, the blanks and the x are skipped; 0 and 9 give ACL_USER0 and the bit nine
  // places above it.
  EXPECT_EQ(acl_strtomask("L r x09"), ACL_READ | ACL_USER0 | ACL_USER0 << 9);
  EXPECT_STREQ(acl_masktostr(~0, buffer), "lrswipcda0123456789");
  EXPECT_STREQ(acl_masktostr(ACL_ADMIN | ACL_SEEN, buffer), "sa");
}

TEST(Acl, NegativeEntriesTakeRightsAwayWhereverTheyStand) {
  auth_state* ann = auth_newstate("ann@a.org", nullptr);
  const char* acl = "-ann@a.org\tr\tanyone\tlr\tanyone@a.org\ts\tbob\ta\tann@a.org\tw\tanyone\td";
  EXPECT_EQ(acl_myrights(ann, acl), acl_strtomask("lsw"));
  EXPECT_EQ(acl_myrights(nullptr, acl), acl_strtomask("lr"));
  EXPECT_EQ(acl_myrights(ann, ""), 0);
  auth_freestate(ann);
}

TEST(Acl, IsSharedWhenSomebodyElseMayLookItUp) {
  // Nobody but ann has l here: bob's entry is negative, lil has only r, and eve's entry lacks its
  // closing tab.
  EXPECT_FALSE(acl_isshared("ann\tlr\t-bob\tl\tlil\tr\teve\tl", "ann"));
  EXPECT_TRUE(acl_isshared("ann\tlr\tanna\trl\t", "ann"));
}

TEST(Acl, EditsOneEntryAndLeavesTheOthersInPlace) {
  const struct {
    const char* before;
    const char* identifier;
    int mode;
    const char* rights;
    const char* after;
  } cases[] = {
      {"", "ANYBODY", ACL_MODE_SET, "rl", "anyone\tlr\t"},
      {"ann\tr\tbob\tsl?\t", "ann", ACL_MODE_ADD, "l", "ann\tlr\tbob\tsl?\t"},
      {"ann\tlr\tbob\tl\t", "ann", ACL_MODE_REMOVE, "lw", "ann\tr\tbob\tl\t"},
      {"ann\tlr\tbob\tl\t", "ann", ACL_MODE_REMOVE, "lr", "bob\tl\t"},
      {"ann\tlr\t", "ann", 7, "w", "ann\tw\t"},
      {"ann\tlr\t", "Ann", ACL_MODE_ADD, "w", "ann\tlr\tAnn\tw\t"},
      {"anyone\tlr\t", "-Anybody", ACL_MODE_SET, "r", "anyone\tlr\t-anyone\tr\t"},
      {"ann\tlr\t", "an", ACL_MODE_SET, "", "ann\tlr\t"},
      {"ann\tl\tbob\tl", "bob", ACL_MODE_ADD, "r", "ann\tl\tbob\tr\t"},
      {"ann\tl\tbob\tl\trest", "ann", ACL_MODE_SET, "", "bob\tl\t"},
  };
  for (const auto& [before, identifier, mode, rights, after] : cases) {
    char* acl = strdup(before);
    // An entry left without rights disappears, an unknown mode such as 7 acts as ACL_MODE_SET, and
    // an unfinished entry at the end is dropped.
    EXPECT_EQ(acl_modify(&acl, identifier, mode, acl_strtomask(rights), nullptr, nullptr), 0);
    EXPECT_EQ(take_string(acl), after) << before << " with " << identifier;
  }
}

TEST(Acl, RefusesInvalidIdentifiers) {
  char* acl = strdup("ann\tl\trest");
  for (const char* identifier : {"group:staff", "--ann", "eve\ta\tbob"}) {
    EXPECT_EQ(acl_modify(&acl, identifier, ACL_MODE_SET, ACL_READ, nullptr, nullptr), -1);
  }
  EXPECT_EQ(take_string(acl), "ann\tl\trest");
}

TEST(Acl, TheCallbackCanProtectRightsFromBothKindsOfEntry) {
  const AclRightsProc keep_admin = [](void* owner, const char* identifier, int rights) {
    return *static_cast<std::string*>(owner) == identifier ? (rights | ACL_ADMIN) & ACL_ALL : rights;
  };
  std::string owner = "ann";
  char* acl = strdup("ann\tlra\tbob\tl\t");
  // Removal asks the callback about no rights at all; for the owner it answers a, so ann keeps
  // that entry while bob's goes.
  acl_remove(&acl, "ann", keep_admin, &owner);
  acl_remove(&acl, "bob", keep_admin, &owner);
  acl_modify(&acl, "-ann", ACL_MODE_SET, ACL_READ | ACL_ADMIN, keep_admin, &owner);
  EXPECT_STREQ(acl, "ann\ta\t-ann\tr\t");
  acl_remove(&acl, "-ann", keep_admin, &owner);
  EXPECT_EQ(take_string(acl), "ann\ta\t");
}

}  // namespace
