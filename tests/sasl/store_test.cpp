/*
 * Logs users in through a SASL site that is backed by a test directory, and compares the SASL
 * result codes, the user name and the properties that come back. The usual pattern is to log in,
 * change, stop or freeze the directory, then log in again: what still works came from what the
 * site remembers. The fixture's site_ outlives the single logins, while connection_ holds the
 * connection of the latest one for reading its error detail or properties. Tests that need the
 * domain read afresh, or other options, build a site of their own.
 */
#include <drovane/errors.h>
#include <gmock/gmock.h>

#include "support/sasl_site.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

const std::string kPassword = UserDirectory::password("ann", "example.com");

class SaslStore : public ::testing::Test {
 protected:
  // Opens a new connection for each login and drops the one before, so that what a second login
  // knows of the first can only come from the site. Tests read error details and properties from
  // connection_ afterwards.
  int log_in(const std::string& login, const std::string& password, const SaslPeer& peer = {}) {
    connection_ = site_.connect(peer);
    return plain_login(connection_.get(), plain_message(login, password));
  }

  // Works on a temporary connection, which lives until the call has returned, and leaves
  // connection_ alone. The explicit size lets a password with a NUL arrive whole.
  int check_password(const std::string& password) {
    return sasl_checkpass(site_.connect().get(), "ann", 3, password.data(),
                          static_cast<unsigned>(password.size()));
  }

  // Acts as the user who is logged in on connection_, so a successful log_in() has to come first.
  int set_password(const char* user, const std::string& password) {
    return sasl_setpass(connection_.get(), user, password.data(), static_cast<unsigned>(password.size()),
                        nullptr, 0, 0);
  }

  int requests() const {
    return directory_.requests(Slapd::Request::kSearch) + directory_.requests(Slapd::Request::kBind);
  }

  // The order of these members matters: site_ and dn_ are built from directory_, and destruction
  // runs backwards, so the connection goes before the site and the site before the directory.
  UserDirectory directory_;
  SaslSite site_{directory_};
  SaslConnection connection_{nullptr, saslglue_conn_free};
  const std::string dn_ = directory_.user_dn("ann", "example.com");
};

// Installing a table is the daemon's choice, made once; a library that did it at every start would repeat it.
TEST_F(SaslStore, LeavesTheDomainMapTextsToTheDaemon) {
  // Holds only while nothing in this process has installed the table yet, since NSPR keeps its
  // error tables for the whole process.
  EXPECT_STRNE(PR_ErrorToString(DMAP_ENOENT, PR_LANGUAGE_I_DEFAULT), "Entry not found");
  ASSERT_EQ(dmap_InitializePRErrorTable(), 0);
  EXPECT_STREQ(PR_ErrorToString(DMAP_ENOENT, PR_LANGUAGE_I_DEFAULT), "Entry not found");
}

TEST_F(SaslStore, RemembersALoginUntilItIsToldToForget) {
  ASSERT_EQ(log_in("ann", kPassword), SASL_OK);
  directory_.replace(dn_, "userPassword", {"changed"});
  // Counted after the replacement, so that only the next login can change the number.
  const int before = requests();
  EXPECT_EQ(log_in("ann", kPassword), SASL_OK);
  EXPECT_EQ(requests(), before);

  EXPECT_EQ(saslglue_uncachepass(site_.glue, dn_.c_str(), kPassword.c_str()), 0);
  // Once forgotten, the login has to ask the directory again, which by now knows only the new
  // password.
  EXPECT_EQ(log_in("ann", kPassword), SASL_BADAUTH);
  EXPECT_EQ(log_in("ann", "changed"), SASL_OK);
}

TEST_F(SaslStore, ForgetsByAnySpellingOfTheDnAndSaysSo) {
  ASSERT_EQ(log_in("ann", kPassword), SASL_OK);
  directory_.replace(dn_, "userPassword", {"changed"});
  // Differs from dn_ in case and in the spaces after the commas, yet must hit the same remembered
  // login.
  EXPECT_EQ(saslglue_uncachepass(site_.glue, "UID=Ann, DC=Example, DC=com, O=internet", kPassword.c_str()),
            0);
  EXPECT_EQ(log_in("ann", kPassword), SASL_BADAUTH);
  // The login was forgotten above and the failed attempt did not bring it back, so there is
  // nothing left to forget and the result is -1.
  EXPECT_EQ(saslglue_uncachepass(site_.glue, dn_.c_str(), kPassword.c_str()), -1);

  ASSERT_EQ(log_in(UserDirectory::kSiteAdmin, UserDirectory::kSiteAdminPassword), SASL_OK);
  EXPECT_EQ(saslglue_uncachepass(site_.glue, UserDirectory::kSiteAdminDn, UserDirectory::kSiteAdminPassword),
            0);
}

TEST_F(SaslStore, ABindThatCannotBeMadeAdmitsNobodyByTheRememberedEntry) {
  // The wrong password leaves the entry remembered but no password proven. With the directory
  // gone, the right password cannot be proven either, and the result is SASL_UNAVAIL rather than
  // SASL_OK or SASL_BADAUTH.
  ASSERT_EQ(log_in("ann", "wrong"), SASL_BADAUTH);
  directory_.stop();
  EXPECT_EQ(log_in("ann", kPassword), SASL_UNAVAIL);
}

TEST_F(SaslStore, APasswordCheckThatAFrozenDirectoryNeverAnswersEndsAndTheNextSucceeds) {
  // Wrong passwords leave the entry remembered and both bind connections connected.
  ChildProcess child([&] {
    // The exit code names the step that failed: 1 for the preparation, 2 for the login against the
    // frozen directory, 3 for the one after the thaw.
    if (log_in("ann", "wrong") != SASL_BADAUTH || log_in("ann", "wrong") != SASL_BADAUTH) return 1;
    directory_.freeze();
    const int unanswered = log_in("ann", kPassword);
    directory_.thaw();
    if (unanswered != SASL_UNAVAIL) return 2;
    return log_in("ann", kPassword) == SASL_OK ? 0 : 3;
  });
  const bool ended = eventually([&] { return !child.running(); });
  // A child that hangs in its login never gets to its own thaw, so the parent thaws too, and does
  // so before the assertion can leave the test.
  directory_.thaw();
  ASSERT_TRUE(ended);
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(SaslStore, ARememberedLoginFailsWhenItsDomainCannotBeRead) {
  // With zero seconds of domain caching the domain is read again at each login, even when the
  // login itself is remembered. The fixture's site would let the second login through without a
  // request.
  const SaslSite site(directory_, {}, /*domain_cache_seconds=*/0);
  const std::string message = plain_message("ann", kPassword);
  ASSERT_EQ(plain_login(site.connect().get(), message), SASL_OK);
  directory_.stop();
  EXPECT_EQ(plain_login(site.connect().get(), message), SASL_UNAVAIL);
}

TEST_F(SaslStore, AnEntryWhoseDomainCannotBeToldGetsNoName) {
  // The new domain claims the base DN of hosted.org, so two domains now hold the same entry. The
  // password is right, but the login is refused because no single domain can be told for the name.
  directory_.load(
      directory_.domain_ldif("twin.org", "domainBaseDN: " + directory_.base_dn("hosted.org") + "\n"));
  EXPECT_EQ(log_in("ann@hosted.org", UserDirectory::password("ann", "hosted.org")), SASL_UNAVAIL);
}

TEST_F(SaslStore, ARememberedLoginEndsWithItsDomain) {
  const SaslSite site(directory_, {}, /*domain_cache_seconds=*/0);
  const std::string message = plain_message("ann@hosted.org", UserDirectory::password("ann", "hosted.org"));
  ASSERT_EQ(plain_login(site.connect().get(), message), SASL_OK);
  directory_.load("dn: " + directory_.domain_dn("hosted.org") + "\nchangetype: delete\n");
  // The domain could be looked up and is gone, hence SASL_NOUSER; a domain that cannot be read
  // gives SASL_UNAVAIL instead.
  EXPECT_EQ(plain_login(site.connect().get(), message), SASL_NOUSER);
}

// Each entry is reached by its mail, whatever its uid holds.
TEST_F(SaslStore, AUidThatCannotBeTheEntrysAloneGivesNoName) {
  // The uid lines go in unchanged, so a case can add further attributes or use "uid::", the LDIF
  // form for base64 values, which carries bytes that a plain line cannot. The empty line at the
  // end separates the records when they are joined.
  const auto entry = [](const std::string& dn, const std::string& uid_lines) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\n" + uid_lines +
           "\nuserPassword: pw\n\n";
  };
  const std::string mailed = directory_.base_dn("mailed.org");
  directory_.load(directory_.domain_ldif("mailed.org", "inetDomainSearchFilter: mail=%U@%V\n") +
                  entry("cn=newline," + mailed, "uid:: eApmb3JnZWQ=\nmail: newline@mailed.org") +
                  entry("cn=long," + mailed, "uid: " + std::string(200, 'l') + "\nmail: long@mailed.org") +
                  entry("cn=tab," + mailed, "uid:: eAlmb3JnZWQ=\nmail: tab@mailed.org") +
                  entry("cn=escape," + mailed, "uid:: eBtbMzFtcmVk\nmail: escape@mailed.org") +
                  entry("cn=delete," + mailed, "uid:: eH9kZWw=\nmail: delete@mailed.org") +
                  entry("cn=trailing," + mailed, "uid:: Y2FybCA=\nmail: trailing@mailed.org") +
                  entry("uid=\\2Bplus.net," + directory_.base_dn("plus.net"), "uid: +plus.net") +
                  // As a bare name, this uid would be that of carl in hosted.org.
                  entry("uid=boss,o=HalvorneRoot", "uid: boss\nuid: carl@hosted.org") +
                  entry("uid=chief,o=HalvorneRoot", "uid: chief@hosted.org"));
  const SaslSite site(directory_, {{"service.admin.tolbrick.userid", "admin boss chief@hosted.org"}});
  for (const char* login : {"newline@mailed.org", "long@mailed.org", "tab@mailed.org", "escape@mailed.org",
                            "delete@mailed.org", "trailing@mailed.org", "@plus.net", "chief@hosted.org"}) {
    connection_ = site.connect();
    EXPECT_EQ(plain_login(connection_.get(), plain_message(login, "pw")), SASL_UNAVAIL) << login;
    // SASL_UNAVAIL is also the answer when the directory is down; the detail shows that the uid
    // was the reason.
    EXPECT_THAT(sasl_errdetail(connection_.get()), HasSubstr("Cannot get value of uid attribute")) << login;
  }
  connection_ = site.connect();
  // One unusable uid does not shut the entry out: the login named boss, which is a value of its
  // own, and gets that name.
  ASSERT_EQ(plain_login(connection_.get(), plain_message("boss", "pw")), SASL_OK);
  const void* name = nullptr;
  sasl_getprop(connection_.get(), SASL_USERNAME, &name);
  EXPECT_STREQ(static_cast<const char*>(name), "boss");
}

// The name is that of the uid which the login named, in the domain that holds the entry.
TEST_F(SaslStore, NoLoginGetsTheNameOfAnotherUidOrAnotherUser) {
  const auto entry = [](const std::string& dn, const std::string& lines) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\n" + lines + "\nuserPassword: pw\n\n";
  };
  const std::string mailed = directory_.base_dn("sepmail.org");
  directory_.load(
      directory_.domain_ldif("sepmail.org",
                             "mailDomainUidSeparator: +\ninetDomainSearchFilter: mail=%U@%V\n") +
      directory_.domain_ldif("strict.org",
                             "inetDomainSearchFilter:: KCYodWlkPSVVKShlbXBsb3llZVR5cGU9dmlwKSkAeA==\n") +
      directory_.domain_ldif("nulsep.org", "mailDomainUidSeparator:: KwA=\n") +
      directory_.domain_ldif("sep.org", "mailDomainUidSeparator: +\n") +
      entry("uid=dan," + directory_.base_dn("sep.org"), "uid: dan") +
      entry("cn=full," + directory_.base_dn("sep.org"), "uid: dan+sep.org") +
      entry("cn=evil," + mailed, "uid: dan+evil\nmail: evil@sepmail.org") +
      entry("cn=mal," + directory_.base_dn("example.com"), "uid: bob\nuid: mal") +
      entry("uid=ann," + directory_.base_dn("strict.org"), "uid: ann") +
      entry("uid=bob," + directory_.base_dn("nulsep.org"), "uid: bob"));
  // Gives the user name or "code N", so one comparison covers success and failure. The name
  // belongs to the connection and is copied here before the next login replaces it.
  const auto name_of = [&](const std::string& login) -> std::string {
    if (const int code = log_in(login, "pw"); code != SASL_OK) return "code " + std::to_string(code);
    const void* name = nullptr;
    sasl_getprop(connection_.get(), SASL_USERNAME, &name);
    return static_cast<const char*>(name);
  };
  // The entry holds the uids bob and mal; the name must follow the one that was typed, not the
  // first value.
  EXPECT_EQ(name_of("mal"), "mal@example.com");
  // Found by its mail, this entry has the uid "dan+evil", which contains the domain's separator
  // "+".
  EXPECT_EQ(name_of("evil@sepmail.org"), "code " + std::to_string(SASL_UNAVAIL));
  // Where the domain searches for the local part alone, the name "dan@sep.org" leads to the entry dan.
  EXPECT_EQ(name_of("dan@sep.org"), "dan@sep.org");
  // Split at the separator, the uid "dan+sep.org" would read as dan in sep.org, which is the name
  // of the other entry.
  EXPECT_EQ(name_of("dan+sep.org@sep.org"), "code " + std::to_string(SASL_UNAVAIL));
  // Any failure will do for these two; the code itself is left open.
  for (const char* login : {"ann@strict.org", "bob@nulsep.org"}) {
    EXPECT_THAT(name_of(login), HasSubstr("code ")) << login;
  }
}

TEST_F(SaslStore, TheSeparatorsArePartOfWhatIsRemembered) {
  const std::string password = UserDirectory::password("ann", "hosted.org");
  // Both logins go through the same site with the same text and password. If the separators were
  // not part of the key, the second would be answered from the first, although "%" does not split
  // a name there.
  EXPECT_EQ(log_in("ann%hosted.org", password, {.separators = "%"}), SASL_OK);
  EXPECT_EQ(log_in("ann%hosted.org", password), SASL_NOUSER);
}

TEST_F(SaslStore, ALoginCannotChangeTheSearch) {
  // Taken literally into a filter, "an*" would match ann and "ann)(uid=*" would add a condition;
  // "ann@example,dc=com" would do the like in a DN. The password is ann's, so a match would show
  // as SASL_OK.
  for (const char* login : {"an*", "*", "ann)(uid=*", "ann@*", "ann@example,dc=com", "ann@"}) {
    EXPECT_EQ(log_in(login, kPassword), SASL_NOUSER) << login;
  }
}

TEST_F(SaslStore, AnAmbiguousLoginIsRefused) {
  // A search for uid=ann under example.com now finds two entries, and neither is chosen even
  // though the password fits one.
  directory_.replace(directory_.user_dn("bob", "example.com"), "uid", {"bob", "ann"});
  EXPECT_EQ(log_in("ann", kPassword), SASL_FAIL);
  EXPECT_THAT(sasl_errdetail(connection_.get()), HasSubstr("Multiple matches for uid=ann under "));
}

TEST_F(SaslStore, APasswordWithANulNeverReachesTheDirectory) {
  const int binds = directory_.requests(Slapd::Request::kBind);
  // Read as a C string, the first password is empty, and LDAP treats a simple bind with an empty
  // password as unauthenticated, not as a wrong password. The second would be cut to ann's real
  // one. The s suffix keeps the bytes after the NUL in the literal.
  EXPECT_EQ(check_password("\0x"s), SASL_BADAUTH);
  EXPECT_EQ(check_password(kPassword + "\0x"s), SASL_BADAUTH);
  EXPECT_EQ(directory_.requests(Slapd::Request::kBind), binds);
  EXPECT_EQ(check_password(kPassword), SASL_OK);
}

TEST_F(SaslStore, NothingOfAFailedAttemptCarriesOverToTheNext) {
  // Unlike log_in(), this keeps one connection for all the attempts.
  connection_ = site_.connect();
  const auto attempt = [this](auto... message) {
    return plain_login(connection_.get(), plain_message(message...));
  };
  EXPECT_EQ(attempt("admin", "wrong"), SASL_BADAUTH);
  // Would succeed if the administrator's entry from the attempt before were still in use.
  EXPECT_EQ(attempt("ann", UserDirectory::kSiteAdminPassword), SASL_BADAUTH);
  EXPECT_EQ(attempt("ann", kPassword, "bob"), SASL_NOAUTHZ);
  // The attempt before proved ann's password and named bob as the user to act for; neither may
  // help bob in with that password.
  EXPECT_EQ(attempt("bob", kPassword), SASL_BADAUTH);
  EXPECT_EQ(attempt("off", UserDirectory::password("off", "example.com")), SASL_DISABLED);
  EXPECT_EQ(attempt("ann", kPassword), SASL_OK);
}

TEST_F(SaslStore, FillsRequestedPropertiesFromTheRightIdentity) {
  connection_ = site_.connect();
  // A leading "*" asks for the property of the identity that authenticates, here ops; a plain name
  // asks for that of the identity acted for, here ann.
  const char* names[] = {"*mail", "mail", "dn", nullptr};
  // Has to precede the login, during which the requested values are filled in.
  sasl_auxprop_request(connection_.get(), names);
  ASSERT_EQ(plain_login(connection_.get(),
                        plain_message("ops", UserDirectory::password("ops", "example.com"), "ann")),
            SASL_OK);
  propval values[4];
  ASSERT_EQ(prop_getnames(sasl_auxprop_getctx(connection_.get()), names, values), 3);
  EXPECT_STREQ(values[0].values[0], "ops@example.com");
  EXPECT_STREQ(values[1].values[0], "ann@example.com");
  EXPECT_EQ(values[2].values[0], dn_);
}

// A daemon and the plug-ins read the policy's attributes of the user without asking for them.
TEST_F(SaslStore, FillsThePolicysAttributesOfTheUserWithoutBeingAsked) {
  ASSERT_EQ(log_in("bob", UserDirectory::password("bob", "example.com")), SASL_OK);
  const char* names[] = {"*inetUserStatus", "*mailUserStatus", "*inetSubscriberStatus", "*dn", nullptr};
  propval values[5];
  // The count is of the names known to the context, so it is 4 although mailUserStatus has no
  // value.
  ASSERT_EQ(prop_getnames(sasl_auxprop_getctx(connection_.get()), names, values), 4);
  ASSERT_TRUE(values[0].values);
  EXPECT_STREQ(values[0].values[0], "ACTIVE");
  EXPECT_TRUE(!values[1].values || !values[1].values[0]) << "the entry has no such attribute";
  EXPECT_EQ(values[3].values[0], directory_.user_dn("bob", "example.com"));
}

TEST_F(SaslStore, SetsOnlyAUsablePasswordAndOnlyTheUsersOwn) {
  ASSERT_EQ(log_in("ann", kPassword), SASL_OK);
  EXPECT_EQ(set_password("ann", "\0x"s), SASL_WEAKPASS);
  EXPECT_EQ(set_password("bob", "stolen"), SASL_NOAUTHZ);
  // Checked after both refusals and before the permitted change, to show that neither touched the
  // stored value.
  EXPECT_EQ(directory_.values(dn_, "userPassword"), Strings{kPassword});
  EXPECT_EQ(set_password("ann", "changed"), SASL_OK);
  EXPECT_EQ(directory_.values(dn_, "userPassword"), Strings{"changed"});
}

}  // namespace
}  // namespace drovane::test
