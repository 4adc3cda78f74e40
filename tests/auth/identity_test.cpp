/*
 * Checks the rules for identifiers and for the auth_state made from one: which names are valid,
 * which entries of an access list they match, and whose mail they administer. The tests fill in
 * groups and administered domains by hand, as a login would leave them, and then ask the library's
 * functions about that state.
 */
#include <drovane/auth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/instance.h"

namespace {

std::optional<std::string> canonical(const std::string& identifier) {
  char buffer[AUTH_CANON_SZ];
  if (!auth_canonifyid(identifier.c_str(), buffer)) return std::nullopt;
  return buffer;
}

// Made on the C heap and not freed here, since it is handed to an auth_state that auth_freestate
// releases. It has one name and no closing null, so the count beside it must be 1.
char** list_of(const char* name) {
  auto** list = static_cast<char**>(std::malloc(sizeof(char*)));
  list[0] = strdup(name);
  return list;
}

TEST(Identity, CanonicalisesOnlyTheSpecialNames) {
  EXPECT_EQ(canonical("ANYBODY"), "anyone");
  EXPECT_EQ(canonical("AnyOne"), "anyone");
  EXPECT_EQ(canonical("Anonymous"), "anonymous");
  for (const std::string& valid :
       {std::string("Ann O'Neil-x@Example.org"), std::string(), std::string(127, 'a')}) {
    EXPECT_EQ(canonical(valid), valid);
  }
  // 127 characters are the most that an identifier may have, which leaves room for the closing
  // NUL.
  EXPECT_EQ(canonical(std::string(128, 'a')), std::nullopt);
  for (const char* invalid :
       {"GROUP:x", "-ann", "a/b", "a%", "a&", "a*", "a?", "a\\", "a\tb", "a\x7f", "ä"}) {
    EXPECT_EQ(canonical(invalid), std::nullopt) << invalid;
    EXPECT_EQ(auth_newstate(invalid, nullptr), nullptr);
  }
}

TEST(Identity, MatchesAnyoneItsDomainItsGroupsAndItself) {
  const struct {
    const char* user;
    const char* identifier;
    int match;
  } cases[] = {
      {"Ann@a.org", "anyone", AUTH_MATCH_ANYONE},
      {"Ann@a.org", "anyone@a.org", AUTH_MATCH_ANYONE},
      {"Ann@a.org", "anyone@b.org", AUTH_MATCH_NONE},
      {"Ann@b.org@a.org", "anyone@b.org@a.org", AUTH_MATCH_NONE},
      {"Ann", "anyone@", AUTH_MATCH_NONE},
      {"Ann@a.org", "Ann@a.org", AUTH_MATCH_SELF},
      {"Ann@a.org", "ann@a.org", AUTH_MATCH_NONE},
      {"Ann@a.org", "Ann", AUTH_MATCH_NONE},
      {"Ann@a.org", "group:staff", AUTH_MATCH_GROUP},
      {"Ann@a.org", "Group:staff", AUTH_MATCH_NONE},
      {"Ann@a.org", "group:staf", AUTH_MATCH_NONE},
      {"anonymous@a.org", "group:staff", AUTH_MATCH_NONE},
  };
  for (const auto& [user, identifier, match] : cases) {
    auth_state* state = auth_newstate(user, nullptr);
    state->groups = list_of("staff");
    state->ngroups = 1;
    EXPECT_EQ(auth_memberof(state, identifier), match) << user << " as " << identifier;
    auth_freestate(state);
  }
  // A null state stands for the anonymous user.
  EXPECT_EQ(auth_memberof(nullptr, "anyone"), AUTH_MATCH_ANYONE);
  EXPECT_EQ(auth_memberof(nullptr, "anonymous"), AUTH_MATCH_SELF);
  EXPECT_EQ(auth_memberof(nullptr, "ann"), AUTH_MATCH_NONE);
}

TEST(Identity, AdministersItsDomainsOrTheWholeSite) {
  drovane::test::Instance instance;
  auth_state* state = auth_newstate("ann", nullptr);
  state->admindomains = list_of("a.org");
  state->nadmindomains = 1;
  EXPECT_EQ(auth_adminFor(state, "bob@b.org@a.org"), AUTH_ADMIN_DOMAIN);
  // Domains are compared with case, and a bare bob belongs to no domain until
  // service.defaultdomain names one.
  for (const char* other : {"bob@A.org", "bob", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(auth_adminFor(state, other), AUTH_ADMIN_NONE);
  }
  instance.set({{"service.defaultdomain", "a.org"}});
  EXPECT_EQ(auth_adminFor(state, "bob"), AUTH_ADMIN_DOMAIN);

  EXPECT_FALSE(auth_isSiteorQRMAdmin(state));
  auth_makeSiteAdmin(state);
  EXPECT_TRUE(auth_isSiteorQRMAdmin(state));
  EXPECT_EQ(auth_adminFor(state, nullptr), AUTH_ADMIN_SITE);
  auth_freestate(state);

  EXPECT_EQ(auth_adminFor(auth_dontCheckAcl, "bob@b.org"), AUTH_ADMIN_SITE);
  EXPECT_EQ(auth_adminFor(nullptr, "bob"), AUTH_ADMIN_NONE);
}

TEST(Identity, FindsAProtocolOnlyAsAWholeWord) {
  // The result is 0 for a match and 1 for none, and a null list matches nothing. Only blanks
  // separate the words, so pop, a tab and imap form one word.
  for (const char* list : {"imap", "pop imap", "imaps imap smtp"})
    EXPECT_EQ(auth_checkprotocol("imap", list), 0);
  for (const char* list : {"", "imaps ximap", "IMAP", "pop\timap"})
    EXPECT_EQ(auth_checkprotocol("imap", list), 1);
  EXPECT_EQ(auth_checkprotocol("imap", nullptr), 1);
}

}  // namespace
