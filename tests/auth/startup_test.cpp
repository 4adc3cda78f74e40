#include "site.h"

using namespace drovane::test;

namespace {

TEST(VerifypassStartup, EndsTheProcessWhenItCannotVerifySafely) {
  const UserDirectory directory;
  const struct {
    Options changes;
    Strings unset;
    const char* output;
  } cases[] = {
      {{},
       {"local.schemaversion"},
       "^Fatal error: Missing directory schema version: local.schemaversion=1 or 2\n"},
      {{}, {"service.dcroot"}, "^Fatal error: Missing directory suffix for schema I: service.dcroot\n"},
      {{{"local.schemaversion", "2"}},
       {},
       "^Fatal error: Missing directory suffix for schema II: service.schema2root\n"},
      {{{"local.schemaversion", "3"}},
       {},
       "^Fatal error: Unknown directory schema version: local.schemaversion=1 or 2\\[.*Critical: Unknown "
       "directory"},
      {{{"local.ugldapusessl", "yes"}}, {}, "^Fatal error: SSL"},
      {{{"local.authldapbindcred", "wrong"}},
       {},
       "HTTP service cannot initialize LDAP pool: Invalid credentials\n.*Cannot initialize default LDAP "
       "pool: "},
  };
  for (const auto& [changes, unset, output] : cases) {
    const Instance instance(Site::without(directory.options(changes), unset));
    EXPECT_EXIT(verifypass_init(nullptr), testing::ExitedWithCode(2), output);
  }
}

TEST(VerifypassStartup, AddsUpToTenNewAttributesOnce) {
  const Site site(Options{{"service.virtualdomain.support", "no"}});
  static const char* const kEleven[] = {
      "k", "a", "b", "c", "d", "e", "f", "g", "h", "i", "A", "UID", "userpassword", nullptr};
  EXPECT_DEATH(verifypass_init(kEleven), "startup.cpp");

  verifypass_init(kEleven + 1);
  char** attributes = nullptr;
  verifypass_get_ldapattrs_nopass(&attributes);
  EXPECT_EQ(attributes, ldapattrs_nopass);
  EXPECT_THAT(to_strings(attributes),
              testing::ElementsAre("uid", "inetUserStatus", "mailUserStatus", "inetSubscriberStatus",
                                   "mailAllowedServiceAccess", "hvmsgDisallowAccess", "mailAccessDomain",
                                   "inetAuthorizedServices", "a", "b", "c", "d", "e", "f", "g", "h", "i",
                                   "userpassword"));
  EXPECT_DEATH(verifypass_init(nullptr), "!ldapattrs_pass\\[0\\]");
}

TEST(VerifypassStartup, WithOptionsItOutlastsADirectoryThatIsDownAndAnAbsurdPoolSize) {
  Site site({{"local.ugldapmaxpool", "0"}, {"local.ugldappoolsize", "-1"}});
  site.directory.stop();
  verifypass_init_withoption(nullptr, 1000, 10, 10);
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "refused: Can't contact LDAP server");
  site.directory.start();
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "ann@hosted.org");
}

}  // namespace
