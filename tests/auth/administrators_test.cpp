/*
 * Checks who counts as an administrator. Those of the site are logins that an option lists and
 * that the configuration directory verifies; those of the service are DNs in a group of the user
 * directory. The tests change options or entries while the library is running, then ask again, and
 * count the requests that a directory received where the answer alone would not show whether it
 * was consulted.
 */
#include <drovane/administrators.h>

#include "site.h"
#include "support/stderr_capture.h"

using namespace drovane::test;
using Request = Slapd::Request;

namespace {

TEST(SiteAdministrators, AreTheLoginsThatAnIdentifierOfTheOptionNames) {
  const Instance instance;
  const struct {
    const char* option;
    const char* login;
    bool listed;
  } cases[] = {
      {" root\t\nadmin", "root", true},
      {" root\t\nadmin", "admin", true},
      {" root\t\nadmin", "Admin", false},
      {" root\t\nadmin", "", false},
      {"admin", "admin@a.org", false},
      {"anyone", "ann", true},
      {"anyone", "an*", false},
      {"anyone@a.org", "ann@a.org", true},
      {"anyone@a.org", "ann@b.org", false},
      {"", "admin", false},
  };
  for (const auto& [option, login, listed] : cases) {
    const char* values[] = {option, nullptr};
    config_set_values(instance.cache(), "service.admin.tolbrick.userid", values, 0, 0);
    EXPECT_EQ(login_is_siteadmin(login), listed) << login << " in " << option;
  }
}

TEST(SiteAdministrators, AreVerifiedInTheConfigurationDirectory) {
  static const char* const kExtra[] = {"mail", nullptr};
  // Each listed name meets a different end: ghost is found nowhere, ann logs in with the password
  // from the user directory, and a)(cn=Test would change the search filter if it went in
  // unescaped.
  Site site(Options{{"service.admin.tolbrick.userid", "admin ghost ann a)(cn=Test"}});
  verifypass_init(kExtra);
  // The same login runs twice, so that a record from the cache is held to the same values as a
  // fresh one.
  for (const char* round : {"fresh", "cached"}) {
    const verifypass_req request = {};
    userattrs* attrs = nullptr;
    const char* text = nullptr;
    ASSERT_EQ(verifypass("admin", &request, &attrs, UserDirectory::kSiteAdminPassword, -1, 0, &text), 0)
        << round;
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(attrs->siteadmin, 1);
    EXPECT_STREQ(attrs->ldap_dn, UserDirectory::kSiteAdminDn);
    EXPECT_EQ(attrs->domain, nullptr);
    EXPECT_EQ(attrs->attrvals, nullptr);
    EXPECT_EQ(take_id(attrs), "admin");
  }
  EXPECT_EQ(log_in("admin", "wrong"), "refused: Password incorrect");
  EXPECT_EQ(log_in("ghost", "x"), "refused: User unknown");
  EXPECT_EQ(log_in("a)(cn=Test", UserDirectory::kSiteAdminPassword), "refused: User unknown");
  EXPECT_EQ(log_in("ann", UserDirectory::password("ann", "example.com")), "ann");

  site.instance.set({{"local.ldapsiecred", "stale"}});
  EXPECT_EQ(log_in("admin", "wrong"), "refused: Invalid credentials");
}

TEST(SiteAdministrators, TheirDirectoryIsLeftAloneForOthersAndWhenItWantsSsl) {
  // A second directory serves for the configuration alone, so that its count of binds shows
  // whether anyone turned to it.
  const Slapd config_directory;
  Site site({{"local.ldapport", std::to_string(config_directory.port())}});
  verifypass_init(nullptr);
  EXPECT_EQ(log_in("Admin", UserDirectory::kSiteAdminPassword), "refused: User unknown");

  site.instance.set({{"local.ldapusessl", "yes"}});
  EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword),
            "refused: Failed to initialize ldap connection");
  EXPECT_EQ(log_in("ann", "wrong"), "refused: Password incorrect");
  EXPECT_EQ(config_directory.requests(Request::kBind), 0);
}

TEST(ServiceAdministrators, AreReadOnceAfterEachRefreshEvenWhenThatFails) {
  Site site;
  const UserDirectory::Pool pool = site.directory.make_pool();
  const std::string ops = site.directory.user_dn("OPS", "example.com");
  const std::string bob = site.directory.user_dn("bob", "example.com");
  EXPECT_TRUE(login_is_QRMadmin(ops.c_str(), pool.get()));
  EXPECT_FALSE(login_is_QRMadmin(nullptr, pool.get()));

  site.directory.replace(UserDirectory::kServiceAdminGroupDn, "uniqueMember", {bob});
  EXPECT_FALSE(login_is_QRMadmin(bob.c_str(), pool.get()));
  // Setting no option still refreshes the configuration, and only then does the new member count
  // and the old one stop.
  site.instance.set({});
  EXPECT_TRUE(login_is_QRMadmin(bob.c_str(), pool.get()));
  EXPECT_FALSE(login_is_QRMadmin(ops.c_str(), pool.get()));

  StderrCapture log;
  site.instance.set({{"store.serviceadmingroupdn", "o=internet"}});
  EXPECT_FALSE(login_is_QRMadmin(bob.c_str(), pool.get()));
  EXPECT_THAT(log.take(),
              testing::HasSubstr("ldap_search failed for service admin dn o=internet : No such object"));
  // A failed search is remembered as well: until the next refresh, asking again gives the same
  // answer without another request.
  const int searches = site.directory.requests(Request::kSearch);
  EXPECT_FALSE(login_is_QRMadmin(bob.c_str(), pool.get()));
  EXPECT_EQ(site.directory.requests(Request::kSearch), searches);
}

}  // namespace
