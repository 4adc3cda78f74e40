#include <atomic>
#include <chrono>
#include <filesystem>

#include "site.h"

using namespace drovane::test;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::HasSubstr;
using Request = Slapd::Request;

namespace {

const std::string kAnnsPassword = UserDirectory::password("ann", "example.com");
const std::string kDown = "refused: Can't contact LDAP server";

class HostedLogin : public testing::TestWithParam<int> {
 protected:
  HostedLogin() { verifypass_init(nullptr); }

  Site site_{{{"service.loginseparator", "@%"}}, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Schema, HostedLogin, testing::Values(1, 2), testing::PrintToStringParamName());

TEST_P(HostedLogin, OneUidIsADifferentPersonInEachDomain) {
  site_.directory.load(site_.directory.user_ldif("a@b", "hosted.org"));
  const std::string hosted_password = UserDirectory::password("ann", "hosted.org");
  const struct {
    const char* login;
    std::string password;
    const char* outcome;
  } cases[] = {
      {"ann", kAnnsPassword, "ann"},
      {"ann@", kAnnsPassword, "ann"},
      {"ANN@Example.Com", kAnnsPassword, "ann"},
      {"ann@hosted.org", hosted_password, "ann@hosted.org"},
      {"Ann%HOSTED.org", hosted_password, "ann@hosted.org"},
      {"ann@plus.net", UserDirectory::password("ann+plus.net", "plus.net"), "ann@plus.net"},
      {"a@b@hosted.org", UserDirectory::password("a@b", "hosted.org"), "a@b@hosted.org"},
      {"admin", UserDirectory::kSiteAdminPassword, "admin"},
      {"admin@hosted.org", UserDirectory::kSiteAdminPassword, "refused: User unknown"},
      {"ann", hosted_password, "refused: Password incorrect"},
      {"ann@hosted.org", kAnnsPassword, "refused: Password incorrect"},
      {"carl", UserDirectory::password("carl", "hosted.org"), "refused: User unknown"},
      {"ann@missing.org", kAnnsPassword,
       GetParam() == 1 ? "refused: User unknown" : "refused: Domain unknown"},
  };
  for (const char* round : {"fresh", "cached"}) {
    for (const auto& [login, password, outcome] : cases) {
      EXPECT_EQ(log_in(login, password), outcome) << login << ", " << round;
    }
  }
}

TEST_P(HostedLogin, ThePolicyComesBeforeThePassword) {
  const std::string log = site_.open_debug_log();
  const std::string denied = "Access to this service denied from this address";
  EXPECT_EQ(log_in_as("bob", "example.com"), "bob");
  EXPECT_EQ(log_in("off", "wrong"), "refused: Account is disabled");
  EXPECT_EQ(log_in("ann@closed.org", "wrong"), "refused: Domain is disabled");
  for (const char* address : {"10.0.0.5", "192.0.2.1", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(log_in_as("ann", "office.org", from(address)), "refused: " + denied);
  }
  EXPECT_EQ(log_in_as("ann", "office.org", from("10.1.1.1")), "ann@office.org");
  EXPECT_EQ(log_in_as("ann", "office.org", from("10.0.0.5")), "refused again: " + denied);

  EXPECT_EQ(log_in_as("ann", "broken.org", from("10.1.1.1")), "refused: " + denied);
  EXPECT_THAT(read_file(log),
              HasSubstr("Domain broken.org has invalid mailDomainAllowedServiceAccess value: +10.0.0.0/99"));
}

// slapd stores a value with a NUL as it is given, and libldap gives no values at all for its attribute.
TEST_P(HostedLogin, APolicyValueThatCannotBeReadRefuses) {
  const std::string denied = "refused: Access to this service denied from this address";
  const std::pair<const char*, std::string> policies[] = {
      {"inetDomainStatus:: aW5hY3RpdmUAeA==", "refused: Domain is disabled"},  // inactive, NUL, x
      {"inetDomainStatus:: YWN0aXZlAHg=", "refused: Domain is disabled"},      // active, NUL, x
      {"mailDomainAllowedServiceAccess:: KzEwLjAuMC4wLzgALUFMTA==", denied},   // +10.0.0.0/8, NUL, -ALL
      {"inetDomainStatus: active\nmailDomainAllowedServiceAccess: +10.0.0.0/8", "ann@"},
  };
  std::string ldif;
  for (size_t i = 0; i < std::size(policies); ++i) {
    const std::string domain = "odd" + std::to_string(i) + ".org";
    ldif += site_.directory.domain_ldif(domain, policies[i].first + "\n"s) +
            site_.directory.user_ldif("ann", domain);
  }
  site_.directory.load(ldif);
  for (size_t i = 0; i < std::size(policies); ++i) {
    const std::string domain = "odd" + std::to_string(i) + ".org";
    const std::string& outcome = policies[i].second;
    EXPECT_EQ(log_in_as("ann", domain, from("10.1.1.1")), outcome == "ann@" ? outcome + domain : outcome)
        << policies[i].first;
  }
}

TEST_P(HostedLogin, SkippingThePolicyHoldsForOneRequestAndNotForThePassword) {
  const verifypass_req unchecked = {nullptr, {}, nullptr, {}, 1};
  EXPECT_EQ(log_in_as("off", "example.com", unchecked), "off");
  EXPECT_EQ(log_in_as("off", "example.com"), "refused again: Account is disabled");
  EXPECT_EQ(log_in_as("ann", "closed.org", unchecked), "ann@closed.org");
  EXPECT_EQ(log_in("ann@closed.org", "wrong", unchecked), "refused: Password incorrect");
}

TEST_P(HostedLogin, MetacharactersChangeNeitherTheFilterNorTheBase) {
  const std::string log = site_.open_debug_log();
  for (const char* login :
       {"*", "an*", "ann)(uid=*", "\\61nn", "%U", "@example.com", "ann@*", "ann@example,dc=com",
        "ann@example.com)(o=*", "ann@ex\\61mple.com", "ann@\"example\".com", "x\nforged"}) {
    EXPECT_THAT(log_in(login, kAnnsPassword), testing::EndsWith(" unknown")) << login;
  }
  EXPECT_THAT(read_file(log), HasSubstr("User not found for uid=x?forged under "));

  site_.directory.load("dn: uid=(*)\\5C," + site_.directory.base_dn("hosted.org") +
                       "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\nuserPassword: odd\n");
  EXPECT_EQ(log_in("(*)\\@hosted.org", "odd"), "(*)\\@hosted.org");
}

TEST_P(HostedLogin, SurvivesTheDirectoryGoingDownAndComingBack) {
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "ann@hosted.org");
  site_.directory.stop();
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "ann@hosted.org");
  EXPECT_EQ(log_in_as("carl", "hosted.org"), kDown);
  EXPECT_EQ(log_in_as("ann", "closed.org"), kDown);
  EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword), kDown);

  site_.directory.start();
  EXPECT_EQ(log_in_as("ann", "closed.org"), "refused: Domain is disabled");
  // More than there are connections for binds, so that the one which the stop broke is drawn again.
  for (int i = 0; i < VERIFYPASS_MAX_CONNECTIONS; ++i) {
    EXPECT_EQ(log_in("carl@hosted.org", "wrong"), "refused: Password incorrect");
  }
  EXPECT_EQ(log_in_as("carl", "hosted.org"), "carl@hosted.org");
}

TEST(Verification, AUserWhoseDomainCannotBeToldGetsNoId) {
  Site site({{"local.ugldapbasedn", UserDirectory::kSuffix}, {"local.dmaptimeout", "0"}}, 1,
            {"service.defaultdomain"});
  verifypass_init(nullptr);
  const std::string password = UserDirectory::password("carl", "hosted.org");
  EXPECT_EQ(log_in("carl", password), "carl@hosted.org");
  EXPECT_EQ(log_in("nomad", UserDirectory::kNomadPassword), "nomad");
  EXPECT_EQ(log_in("ann", kAnnsPassword), "refused: Userid is not unique in directory");

  site.directory.replace(site.directory.domain_dn("hosted.org"), "inetDomainStatus", {"deleted"});
  EXPECT_EQ(log_in("carl", password), "refused again: Domain is disabled");

  site.directory.load(site.directory.domain_ldif("rival.net", "domainBaseDN: o=Hosted Users,o=internet\n"));
  EXPECT_EQ(log_in("Carl", password), "refused: Could not get domain information");

  site.directory.stop();
  EXPECT_EQ(log_in("carl", password), "refused again: Can't contact LDAP server");
  EXPECT_EQ(log_in("nomad", UserDirectory::kNomadPassword), "nomad");
}

TEST(Verification, TakesThePasswordByItsLengthAndNeverSendsAnEmptyOrCutOne) {
  Site site;
  verifypass_init(nullptr);
  const std::string long_password(300, 'p');
  site.directory.replace(site.directory.user_dn("bob", "example.com"), "userPassword", {long_password});
  EXPECT_EQ(log_in("bob", long_password), "bob");
  EXPECT_EQ(log_in("bob", long_password + "p"), "refused: Password incorrect");

  for (const std::string& password : {kAnnsPassword + "\0tail"s, kAnnsPassword + "\0"s, "\0"s}) {
    EXPECT_EQ(log_in("ann", password), "refused: Password incorrect");
  }
  EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword + "\0tail"s), "refused: Password incorrect");
  EXPECT_EQ(log_in("ann", ""), "refused: No such object");
  EXPECT_EQ(log_in("admin", ""), "refused: No such object");
  EXPECT_EQ(log_in("", "x"), "refused: No such object");
  EXPECT_THAT(site.directory.log(), testing::Not(testing::ContainsRegex("BIND dn=\"uid=(ann|admin)")));
}

TEST(Verification, RefusesALoginOf128CharactersUnasked) {
  Site site;
  verifypass_init(nullptr);
  const std::string uid(127, 'u');
  site.directory.load(site.directory.user_ldif(uid, "example.com"));
  EXPECT_EQ(log_in(uid, UserDirectory::password(uid, "example.com")), uid);
  site.directory.stop();
  EXPECT_EQ(log_in(uid + "u", "x"), "refused: userid too long");
}

TEST(Verification, ACachedSuccessAsksNothingAndOutlivesAPasswordChange) {
  Site site;
  verifypass_init(nullptr);
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann");
  site.directory.replace(site.directory.user_dn("ann", "example.com"), "userPassword", {"new"});

  const int before = site.directory.requests(Request::kSearch) + site.directory.requests(Request::kBind);
  const verifypass_req request = {};
  userattrs* attrs = nullptr;
  const char* text = "untouched";
  EXPECT_EQ(verifypass("ann", &request, &attrs, kAnnsPassword.c_str(), VERIFYPASS_TERMINATED, 0, &text), 0);
  EXPECT_EQ(take_id(std::exchange(attrs, nullptr)), "ann");
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(site.directory.requests(Request::kSearch) + site.directory.requests(Request::kBind), before);

  EXPECT_EQ(verifypass("ann", &request, &attrs, "new and more", 3, 0, &text), 0);
  EXPECT_EQ(take_id(attrs), "ann");
  EXPECT_EQ(text, nullptr);
}

TEST(Verification, NoOtherDomainAndPasswordShareACacheEntry) {
  Site site;
  verifypass_init(nullptr);
  EXPECT_EQ(log_in("ann", kAnnsPassword, for_domain("a.org")), "ann");
  const std::string domain_with_more = "a.org" + kAnnsPassword.substr(0, 3);
  EXPECT_EQ(log_in("ann", kAnnsPassword.substr(3), for_domain(domain_with_more.c_str())),
            "refused: Password incorrect");
  EXPECT_EQ(log_in("ann", "a.org" + kAnnsPassword), "refused: Password incorrect");
  EXPECT_EQ(log_in("ann", "a.org\0"s + kAnnsPassword), "refused: Password incorrect");
}

TEST(Verification, AnOldPasswordEndsWithItsCacheEntry) {
  Site site(Options{{"service.authcachettl", "1"}});
  verifypass_init(nullptr);
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann");
  site.directory.replace(site.directory.user_dn("ann", "example.com"), "userPassword", {"new"});
  EXPECT_TRUE(eventually([] { return log_in("ann", kAnnsPassword) == "refused: Password incorrect"; }));
}

TEST(Verification, ARememberedSuccessEndsWithTheUsersDomainOrAdministratorship) {
  Site site(Options{{"local.dmaptimeout", "0"}});
  verifypass_init(nullptr);
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "ann@hosted.org");
  EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword), "admin");

  site.directory.load("dn: " + site.directory.domain_dn("hosted.org") + "\nchangetype: delete\n");
  site.instance.set({{"service.admin.tolbrick.userid", "someone"}});
  EXPECT_EQ(log_in_as("ann", "hosted.org"), "refused: User unknown");
  EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword), "refused: User unknown");
  EXPECT_EQ(log_in_as("ann", "example.com"), "ann");
}

TEST(Verification, PausesAfterEverySuccess) {
  Site site(Options{{"service.plaintextloginpause", "1"}});
  verifypass_init(nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann");
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Verification, WithoutHostedDomainsTheWholeLoginIsAUid) {
  Site site({{"service.virtualdomain.support", "no"}, {"service.authcachesize", "0"}});
  verifypass_init(nullptr);
  site.directory.load(site.directory.user_ldif("ann@hosted.org", "example.com"));
  EXPECT_EQ(log_in("ann@hosted.org", UserDirectory::password("ann@hosted.org", "example.com")),
            "ann@hosted.org");
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann");
  EXPECT_EQ(log_in("off", "x"), "refused: Account is disabled");
}

TEST(Verification, ExpandsTheFilterTemplateOfTheSiteOrTheDomain) {
  Site site({{"local.user.authfilter", "(&(mail=%U@%V)(!(cn=100%%)))%x%"}}, 1, {"service.defaultdomain"});
  verifypass_init(nullptr);
  const std::string log = site.open_debug_log();
  EXPECT_EQ(log_in("ann", kAnnsPassword), "ann@example.com");
  EXPECT_EQ(log_in("carl", UserDirectory::password("carl", "hosted.org"), for_domain("hosted.org")),
            "carl@hosted.org");
  EXPECT_EQ(log_in("ann@plus.net", UserDirectory::password("ann+plus.net", "plus.net")), "ann@plus.net");

  EXPECT_EQ(log_in("*", kAnnsPassword), "refused: User unknown");
  EXPECT_THAT(read_file(log), HasSubstr("User not found for (&(mail=\\2a@*)(!(cn=100%))) under dc=example,"));
  EXPECT_THAT(read_file(log), HasSubstr("Invalid search filter: (&(mail=%U@%V)(!(cn=100%%)))%x%"));

  for (const char* unusable : {"%", "(uid=%U"}) {
    site.instance.set({{"local.user.authfilter", unusable}});
    EXPECT_EQ(log_in("bob", "x"), "refused: Bad search filter");
  }
}

TEST(Verification, TranslatesTheSearchsRefusalsButNotTheBinds) {
  Site site(Options{{"local.supportedlanguages", "de"}});
  const TempDir& instance = site.instance.directory();
  const std::string source = instance.write(
      "bin/msg/bundles/verifypass_err/de.txt",
      R"(de { VERIFYPASS_USER_UNKNOWN { "Unbekannt" } VERIFYPASS_PASSWORD_INCORRECT { "Falsch" } })");
  run_checked({"genrb", "--destdir", std::filesystem::path(source).parent_path(), source});
  verifypass_init(nullptr);

  constexpr PRLanguageCode kGerman = 2;
  EXPECT_EQ(log_in("nobody", "x", {}, kGerman), "refused: Unbekannt");
  EXPECT_EQ(log_in("admin", "x", {}, kGerman), "refused: Falsch");
  EXPECT_EQ(log_in("ann", "x", {}, kGerman), "refused: Password incorrect");
}

TEST(PasswordBind, ChecksADnWithoutPolicyAndTriesADeadServerFiveTimes) {
  std::atomic<int> connections = 0;
  const Listener hangs_up([&](int /*socket*/) { ++connections; });
  Site site;
  verifypass_init_withoption(nullptr, 1, 10, 10);
  const std::string dn = site.directory.user_dn("off", "example.com");
  const std::string right = UserDirectory::password("off", "example.com");
  const auto bind = [](const char* name, const char* password) -> std::string {
    const char* text = nullptr;
    return verifypass_ldap_byDN(name, password, &text) == 0 ? "bound" : text;
  };
  EXPECT_EQ(bind(dn.c_str(), right.c_str()), "bound");
  EXPECT_EQ(bind(dn.c_str(), "wrong"), "Password incorrect");
  EXPECT_EQ(bind("no dn", "wrong"), "Invalid DN syntax");
  EXPECT_EQ(bind(dn.c_str(), ""), "No such object");
  EXPECT_EQ(bind(nullptr, "x"), "No such object");

  site.directory.stop();
  site.instance.set({{"local.authldapport", std::to_string(hangs_up.port())}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bind(dn.c_str(), right.c_str()), "Can't contact LDAP server");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 7s);
  EXPECT_EQ(connections, 4) << "after the first try, on the old connection";
}

}  // namespace
