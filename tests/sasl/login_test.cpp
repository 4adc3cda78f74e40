/*
 * Checks who is admitted, under which name, and who is refused with which error. A test describes
 * its logins as cases, and expect_logins() runs a real exchange for each on a connection of its
 * own. Success and refusal both arrive as one string, so a single matcher covers either. Several
 * tests run more logins on the same site after a change, so nothing kept from the earlier ones may
 * decide the later ones.
 */
#include <gmock/gmock.h>

#include "conversation.h"

namespace drovane::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Outcome = ::testing::Matcher<std::string>;

// By the code's text, since the number in an error detail says SASL_BADAUTH for SASL_NOUSER.
Outcome refused(int code, const std::string& detail = "") {
  // Finds "authentication failure" in "SASL(-13): authentication failure: ..." and leaves the
  // number aside. An empty detail is contained in every string and so asks for nothing more.
  return AllOf(HasSubstr("): " + std::string(sasl_errstring(code, nullptr, nullptr))), HasSubstr(detail));
}

// Takes a refusal with any code, for cases where only the refusal itself matters.
const Outcome kRefused = StartsWith("SASL(-");

Credentials user(const std::string& uid, const std::string& domain, const std::string& acting_as = "",
                 const std::string& mechanism = "PLAIN") {
  // The password is derived from the same uid and domain as the login. A case that needs a wrong
  // one spells out its Credentials instead.
  return {mechanism, uid + "@" + domain, UserDirectory::password(uid, domain), acting_as};
}

Credentials site_admin(const std::string& acting_as, const std::string& mechanism = "PLAIN") {
  return {mechanism, UserDirectory::kSiteAdmin, UserDirectory::kSiteAdminPassword, acting_as};
}

// The peer comes last, so a case that does not depend on address, TLS strength or realm can leave
// it out.
struct Case {
  Credentials credentials;
  Outcome outcome;
  SaslPeer peer{};
};

void expect_logins(const SaslSite& site, const std::vector<Case>& cases) {
  EventLoop loop;
  std::list<Conversation> conversations;
  // All exchanges start before the loop runs, so the delays of the refused ones, three seconds or
  // more each, overlap instead of adding up. The list keeps each conversation at its address while
  // more are added.
  for (const Case& c : cases) conversations.emplace_back(loop, site.connect(c.peer), c.credentials).start();
  GDisp_Run(loop);
  auto conversation = conversations.begin();
  // Conversations were added in the order of the cases, so one step of the iterator per case keeps
  // them paired. ElementsAre with one matcher also fails on a missing or a second outcome.
  for (const auto& [credentials, outcome, peer] : cases) {
    EXPECT_THAT(conversation++->outcomes, ElementsAre(outcome))
        << credentials.mechanism << " " << credentials.login << " as '" << credentials.acting_as << "'";
  }
}

TEST(SaslLogin, EachMechanismAdmitsTheRightPasswordOnly) {
  const UserDirectory directory;
  std::vector<Case> cases;
  // Eight cases for each of five mechanisms make 40 exchanges in one run of the loop.
  for (const char* mechanism : {"PLAIN", "LOGIN", "CRAM-MD5", "SCRAM-SHA-256", "DIGEST-MD5"}) {
    const std::string password = UserDirectory::password("ann", "example.com");
    // A login without a domain is taken to be in example.com, and the reported name carries that
    // domain.
    cases.push_back({{mechanism, "ann", password}, "ann@example.com"});
    cases.push_back({user("ann", "hosted.org", "", mechanism), "ann@hosted.org"});
    cases.push_back(
        {{mechanism, "ANN@Plus.Net", UserDirectory::password("ann+plus.net", "plus.net")}, "ann@plus.net"});
    cases.push_back({site_admin("", mechanism), "admin"});
    cases.push_back({{mechanism, "ann@hosted.org", password}, refused(SASL_BADAUTH)});
    cases.push_back({{mechanism, "admin", password}, refused(SASL_BADAUTH)});
    cases.push_back({{mechanism, "nobody", password}, refused(SASL_NOUSER)});
    cases.push_back({user("off", "example.com", "", mechanism), refused(SASL_DISABLED)});
  }
  expect_logins(SaslSite(directory), cases);
}

TEST(SaslLogin, OnlyTheDirectoryJudgesAHashedPassword) {
  const UserDirectory directory;
  // The stored hash is tried as a password: a plain comparison with the stored value would admit
  // whoever knows the hash.
  const std::string hash = directory.values(directory.user_dn("hashed", "example.com"), "userPassword").at(0);
  std::vector<Case> cases = {{user("hashed", "example.com"), "hashed@example.com"},
                             {{"PLAIN", "hashed", hash}, refused(SASL_BADAUTH)}};
  // These mechanisms need the password itself on the server's side, which a hash does not give.
  // Neither the text of the hash nor an empty string may stand in for it.
  for (const char* mechanism : {"CRAM-MD5", "SCRAM-SHA-256", "DIGEST-MD5"}) {
    for (const std::string& password : {hash, std::string()})
      cases.push_back({{mechanism, "hashed", password}, kRefused});
  }
  expect_logins(SaslSite(directory), cases);
}

TEST(SaslLogin, APasswordThatTheDirectoryRefusesStaysRefused) {
  // Nobody can bind, although the store can read the password that the client sends.
  const UserDirectory directory(1, {.access = "access to * by * none\n"});
  // The password is right in both cases, so SASL_BADAUTH can come only from the directory's
  // refusal. Comparing with the stored password would have admitted ann.
  expect_logins(SaslSite(directory), {{user("ann", "example.com"), refused(SASL_BADAUTH)},
                                      {user("ann", "example.com", "", "LOGIN"), refused(SASL_BADAUTH)}});
}

TEST(SaslLogin, OnlyAdministratorsActForOthers) {
  const UserDirectory directory;
  // A hosted user with the site administrator's name as uid, to show that the two are kept apart.
  directory.load(directory.user_ldif("admin", "hosted.org"));
  const std::string carl = "carl@hosted.org";
  const SaslSite site(directory, {{"service.admin.tolbrick.userid", "admin admin@hosted.org"}});
  // The password must belong to the login: carl's own password does not let "admin" in as carl. A
  // name to act as is completed like a login, so ann acting as "ann" is simply herself.
  expect_logins(site, {
                          {site_admin(carl), carl},
                          {site_admin(carl, "SCRAM-SHA-256"), carl},
                          {user("ops", "example.com", carl), carl},
                          {user("ann", "example.com", "ann"), "ann@example.com"},
                          {user("ann", "example.com", carl), refused(SASL_NOAUTHZ)},
                          {user("ann", "example.com", carl, "SCRAM-SHA-256"), refused(SASL_NOAUTHZ)},
                          {user("ann", "example.com", "admin"),
                           refused(SASL_NOAUTHZ, "ann@example.com may not act as admin")},
                          {user("ann", "example.com", "ops"), refused(SASL_NOAUTHZ)},
                          {user("admin", "hosted.org", carl), refused(SASL_NOAUTHZ)},
                          {{"PLAIN", "admin", UserDirectory::password("carl", "hosted.org"), carl},
                           refused(SASL_BADAUTH)},
                          {{"SCRAM-SHA-256", "admin", UserDirectory::password("carl", "hosted.org"), carl},
                           refused(SASL_BADAUTH)},
                          {site_admin("nobody"), refused(SASL_NOUSER)},
                          {site_admin(carl), refused(SASL_BADPROT), {.check_realm = true}},
                      });
}

TEST(SaslLogin, TheDomainsPolicyApplies) {
  const UserDirectory directory;
  // slapd stores values with a NUL as they are given: inactive, NUL, x; +10.0.0.0/8, NUL, -ALL; imap, NUL, x.
  directory.load(
      directory.domain_ldif("pop.org", "inetAuthorizedServices: pop\n") +
      directory.user_ldif("ann", "pop.org") +
      directory.domain_ldif("odd.org", "inetDomainStatus:: aW5hY3RpdmUAeA==\n") +
      directory.user_ldif("ann", "odd.org") +
      directory.domain_ldif("odd.net", "mailDomainAllowedServiceAccess:: KzEwLjAuMC4wLzgALUFMTA==\n") +
      directory.user_ldif("ann", "odd.net") +
      directory.domain_ldif("odd.com", "inetAuthorizedServices:: aW1hcAB4\n") +
      directory.user_ldif("ann", "odd.com"));
  // Used with four peers to show that the same user and password are admitted or refused by the
  // peer alone. Without an address the domain's restriction cannot be judged, and the login is
  // refused rather than let through.
  const Credentials office = user("ann", "office.org");
  expect_logins(
      SaslSite(directory),
      {
          {user("ann", "closed.org"), refused(SASL_DISABLED, "Domain for ann@closed.org is disabled")},
          {office, "ann@office.org"},
          {office,
           refused(SASL_NOAUTHZ, "denied to domain for ann@office.org from this address"),
           {.address = "10.0.0.5"}},
          {office, refused(SASL_NOAUTHZ, "server does not support IP restrictions"), {.address = nullptr}},
          {office, refused(SASL_BADPROT), {.check_realm = true}},
          {user("ann", "broken.org"),
           refused(SASL_NOAUTHZ, "has invalid *mailDomainAllowedServiceAccess value")},
          {user("ann", "pop.org"),
           refused(SASL_NOAUTHZ, "Service not authorized for domain for ann@pop.org")},
          {user("ann", "nowhere.org"), refused(SASL_NOUSER, "Cannot get namespace for domain nowhere.org")},
          {user("ann", "odd.org"), refused(SASL_DISABLED, "Domain for ann@odd.org is disabled")},
          {user("ann", "odd.net"),
           refused(SASL_NOAUTHZ, "has invalid *mailDomainAllowedServiceAccess value")},
          {user("ann", "odd.com"),
           refused(SASL_NOAUTHZ, "Service not authorized for domain for ann@odd.com")},
      });
}

TEST(SaslLogin, TheUsersPolicyApplies) {
  const std::pair<const char*, Outcome> policies[] = {
      {"mailUserStatus: hold", refused(SASL_DISABLED, "is disabled (*mailUserStatus)")},
      {"inetSubscriberStatus: deleted", refused(SASL_DISABLED, "is disabled (*inetSubscriberStatus)")},
      {"mailUserStatus: ACTIVE", StartsWith("user")},
      {"mailAllowedServiceAccess: -10.1.0.0/16", refused(SASL_NOAUTHZ, "denied from client address")},
      {"mailAllowedServiceAccess: nonsense",
       refused(SASL_NOAUTHZ, "has invalid *mailAllowedServiceAccess value")},
      {"mailAllowedServiceAccess: +10.1.0.0/16", StartsWith("user")},
      {"inetAuthorizedServices: pop", refused(SASL_NOAUTHZ, "(*inetAuthorizedServices)")},
      {"inetAuthorizedServices: pop\ninetAuthorizedServices: IMAPS", StartsWith("user")},
      {"mailAccessDomain: imap4", refused(SASL_NOAUTHZ, "(*mailAccessDomain)")},
      {"hvmsgDisallowAccess: imapx imap", refused(SASL_NOAUTHZ, "(*hvmsgDisallowAccess)")},
      {"hvmsgDisallowAccess: imapx", StartsWith("user")},
      // Values with a NUL, which no property can carry whole: active, NUL, x; +10.0.0.0/8, NUL, -ALL; pop,
      // NUL, imap; imap, NUL, x.
      {"inetUserStatus:: YWN0aXZlAHg=", refused(SASL_DISABLED, "is disabled (*inetUserStatus)")},
      {"mailAllowedServiceAccess:: KzEwLjAuMC4wLzgALUFMTA==",
       refused(SASL_NOAUTHZ, "has invalid *mailAllowedServiceAccess value")},
      {"hvmsgDisallowAccess:: cG9wAGltYXA=", refused(SASL_NOAUTHZ, "(*hvmsgDisallowAccess)")},
      {"inetAuthorizedServices:: aW1hcAB4", refused(SASL_NOAUTHZ, "(*inetAuthorizedServices)")},
  };
  const UserDirectory directory;
  std::string ldif;
  std::vector<Case> cases;
  // A value cut off at its NUL could turn a refusal into an admission: "active", NUL, "x" would
  // read as "active". Those entries must therefore be refused.
  for (const auto& [attributes, outcome] : policies) {
    // Two cases are added per policy, so the names run user0, user2, user4. They only have to be
    // unique, because each entry carries the attributes of one policy.
    const std::string uid = "user" + std::to_string(cases.size());
    ldif += directory.user_ldif(uid, "example.com", attributes + std::string("\n"));
    for (const char* mechanism : {"PLAIN", "SCRAM-SHA-256"})
      cases.push_back({user(uid, "example.com", "", mechanism), outcome});
  }
  directory.load(ldif);
  expect_logins(SaslSite(directory), cases);
}

TEST(SaslLogin, AnonymousNeedsItsSwitch) {
  const UserDirectory directory;
  SaslSite site(directory);
  const Credentials guest{"ANONYMOUS", "guest", ""};
  // With the switch off the mechanism itself is missing, hence SASL_NOMECH. The name "anonymous"
  // is no way in through PLAIN either.
  expect_logins(site, {{guest, refused(SASL_NOMECH)}, {{"PLAIN", "anonymous", "x"}, refused(SASL_NOUSER)}});
  site.instance.set({{"service.imap.allowanonymouslogin", "on"}});
  expect_logins(site, {{guest, "anonymous"}});
}

TEST(SaslLogin, PlaintextMechanismsNeedTheConfiguredStrength) {
  const UserDirectory directory;
  SaslSite site(directory, {{"service.imap.plaintextmincipher", "128"}});
  const Credentials plain = user("ann", "example.com");
  const Credentials login = user("ann", "example.com", "", "LOGIN");
  // With a minimum of 128, a strength of 56 is too low, 128 is just enough and 256 is more than
  // enough. CRAM-MD5 does not send the password itself, so it needs no TLS.
  expect_logins(site, {{plain, kRefused},
                       {login, kRefused, {.tls_strength = 56}},
                       {plain, plain.login, {.tls_strength = 128}},
                       {login, plain.login, {.tls_strength = 256}},
                       {user("ann", "example.com", "", "CRAM-MD5"), plain.login}});
  // Only a whole number is a strength: "0x80" is no 0, and "128abc" no 128.
  for (const char* unusable : {"-1", " ", "strong", "0x80", "128abc", "+128", "99999999999"}) {
    // An unusable setting must close the plaintext mechanisms even at strength 256. Read as 0, it
    // would open them to everyone.
    site.instance.set({{"service.imap.plaintextmincipher", unusable}});
    expect_logins(site, {{plain, kRefused, {.tls_strength = 256}}, {login, kRefused, {.tls_strength = 256}}});
  }
}

TEST(SaslLogin, AChangedPasswordCountsAtOnceInEveryMechanism) {
  const UserDirectory directory;
  const SaslSite site(directory);
  const std::string dn = directory.user_dn("ann", "example.com");
  // Tries the right and the wrong password in all five mechanisms on the same site, so each call
  // also fills the caches that the next one must not be misled by.
  const auto expect_only = [&](const std::string& right, const std::string& wrong) {
    std::vector<Case> cases;
    for (const char* mechanism : {"PLAIN", "LOGIN", "CRAM-MD5", "SCRAM-SHA-256", "DIGEST-MD5"}) {
      cases.push_back({{mechanism, "ann", right}, "ann@example.com"});
      cases.push_back({{mechanism, "ann", wrong}, refused(SASL_BADAUTH)});
    }
    expect_logins(site, cases);
  };
  const std::string first = UserDirectory::password("ann", "example.com");
  expect_only(first, "changed");

  const SaslConnection connection = site.connect();
  ASSERT_EQ(plain_login(connection.get(), plain_message("ann", first)), SASL_OK);
  // The 7 is the length of "changed". The change goes through the library, so no separate call has
  // to tell the store.
  ASSERT_EQ(sasl_setpass(connection.get(), "ann", "changed", 7, nullptr, 0, 0), SASL_OK);
  expect_only("changed", first);

  // A daemon that changes the password itself tells the store.
  directory.replace(dn, "userPassword", {"again"});
  // The call names the password that has just stopped counting, not the new one.
  EXPECT_EQ(saslglue_uncachepass(site.glue, dn.c_str(), "changed"), 0);
  expect_only("again", "changed");
}

TEST(SaslLogin, AnAdministratorWhoIsNoLongerOneIsRefusedAtOnce) {
  const UserDirectory directory;
  SaslSite site(directory);
  const std::string carl = "carl@hosted.org";
  expect_logins(site,
                {{site_admin(""), "admin"}, {site_admin("", "CRAM-MD5"), "admin"}, {site_admin(carl), carl}});
  // The administrator's password is still right, but without the setting the name belongs to
  // nobody, so the error is SASL_NOUSER and not SASL_BADAUTH. The logins before this line make
  // sure that a remembered administrator is tested too.
  site.instance.set({{"service.admin.tolbrick.userid", "someone"}});
  expect_logins(site, {{site_admin(""), refused(SASL_NOUSER)},
                       {site_admin("", "CRAM-MD5"), refused(SASL_NOUSER)},
                       {site_admin(carl), refused(SASL_NOUSER)}});
}

TEST(SaslLogin, ADirectoryThatIsDownIsReportedAsSuch) {
  UserDirectory directory;
  const SaslSite site(directory);
  expect_logins(site, {{user("ann", "example.com", "", "CRAM-MD5"), "ann@example.com"}});
  directory.stop();
  // The first login has already looked up example.com, so bob fails only at the search for his
  // entry. hosted.org has not been asked for yet, so ann fails at the domain. Neither may look
  // like a wrong password.
  expect_logins(site, {{user("bob", "example.com"), refused(SASL_UNAVAIL, "ldap search failed")},
                       {user("ann", "hosted.org"), refused(SASL_UNAVAIL, "Cannot get namespace")}});
  directory.start();
  // The failure must not be remembered: bob gets in as soon as the directory answers again.
  expect_logins(site, {{user("bob", "example.com"), "bob@example.com"}});
}

}  // namespace
}  // namespace drovane::test
