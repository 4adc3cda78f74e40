#include <drovane/auth.h>

#include "site.h"
#include "support/hostile_ldap_server.h"

using namespace drovane::test;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Gives the base DN, or the error text when there is none. The result has to be marked as the
// caller's to free in either case.
std::string base_of(const char* domain) {
  const char* text = nullptr;
  int must_free = 0;
  const std::optional<std::string> base = take_string(get_domain_basedn(domain, &text, &must_free));
  EXPECT_EQ(must_free, 1);
  return base ? *base : text;
}

TEST(UserLookup, AReferenceAmongTheUsersIsFollowedWithoutTheDirectoryCredential) {
  const HostileLdapServer elsewhere(HostileLdapServer::Mode::kRecord);
  Site site;
  verifypass_init(nullptr);
  // The referral lies inside the base of the default domain, so a search of that subtree for ann
  // meets it and is sent on to the other server.
  site.directory.load("dn: ou=away," + site.directory.base_dn(UserDirectory::kDefaultDomain) +
                      "\nobjectClass: referral\nobjectClass: extensibleObject\nref: " + elsewhere.url() +
                      "/o=away\n");
  EXPECT_EQ(log_in_as("ann", UserDirectory::kDefaultDomain), "ann");
  // The look-up of the user and that of the domains both meet the reference.
  EXPECT_GE(elsewhere.count("search"), 1);
  EXPECT_THAT(elsewhere.requests(), Each(Not(HasSubstr(Slapd::kManagerPassword))));
}

TEST(UserLookup, TheRecordCarriesTheExtraAttributesInTheirOrder) {
  // A name's position here is its index in attrvals, and its case does not matter: UID, in slot 2,
  // finds the value of uid.
  static const char* const kExtra[] = {"mail", "description", "UID", nullptr};
  Site site;
  verifypass_init(kExtra);
  const std::string dn = site.directory.user_dn("ann", "hosted.org");
  site.directory.replace(dn, "mail", {"a@hosted.org", "b@hosted.org"});

  const std::string password = UserDirectory::password("ann", "hosted.org");
  const verifypass_req request = {};
  const char* text = nullptr;
  userattrs* records[3] = {};
  ASSERT_EQ(userattrs_get("ann@hosted.org", &records[0]), 0);
  for (userattrs** fresh_then_cached : {&records[1], &records[2]}) {
    ASSERT_EQ(verifypass("ann@hosted.org", &request, fresh_then_cached, password.c_str(), -1, 0, &text), 0);
  }
  for (userattrs* attrs : records) {
    EXPECT_STREQ(attrs->domain, "hosted.org");
    EXPECT_EQ(attrs->ldap_dn, dn);
    EXPECT_EQ(attrs->siteadmin, 0);
    EXPECT_THAT(to_strings(attrs->attrvals[0]), ElementsAre("a@hosted.org", "b@hosted.org"));
    // ann has no description, yet its slot holds an empty list, so the slots after it do not move
    // up.
    EXPECT_EQ(attrs->attrvals[1][0], nullptr);
    EXPECT_THAT(to_strings(attrs->attrvals[2]), ElementsAre("ann"));
    EXPECT_EQ(take_id(attrs), "ann@hosted.org");
  }
}

TEST(UserLookup, GoesFromAnIdToItsRecordAndFromADnToItsId) {
  Site site({}, 2);
  verifypass_init(nullptr);
  const UserDirectory& directory = site.directory;
  directory.load(directory.user_ldif("a+b+plus.net", "plus.net") + "dn: cn=Twin," +
                 directory.base_dn("example.com") + "\nobjectClass: inetOrgPerson\nsn: x\nuid: bob\n");

  // Finding a record applies no login policy: off is a disabled account and closed.org a disabled
  // domain, and both still have ids.
  for (const char* id : {"ann", "off", "ann@closed.org", "ann@plus.net", "a+b@plus.net"})
    EXPECT_EQ(id_for(id), id);
  EXPECT_EQ(id_for("ANN@hosted.org"), "ann@hosted.org");
  for (const char* id :
       {"carl", "bob", "an*", "an*@hosted.org", "ann@missing.org", "ann@", "ann@example.com"}) {
    EXPECT_EQ(id_for(id), "code 32") << id;
  }

  EXPECT_EQ(id_of(directory.user_dn("ann", "example.com")), "ann");
  EXPECT_EQ(id_of(directory.user_dn("ann", "hosted.org")), "ann@hosted.org");
  // Only the ending that names the domain is cut off: a+b+plus.net loses +plus.net and keeps its
  // first plus sign.
  EXPECT_EQ(id_of(directory.user_dn("a+b+plus.net", "plus.net")), "a+b@plus.net");
  EXPECT_EQ(id_of(UserDirectory::kNomadDn), "nomad");
  EXPECT_EQ(id_of(directory.user_dn("nobody", "hosted.org")), "User unknown");
  EXPECT_EQ(id_of(directory.domain_dn("hosted.org")), "Cannot get value of uid attribute");
}

// Each entry is reached by its mail, whatever its uid holds.
TEST(UserLookup, AUidThatCannotBeTheEntrysAloneIsNobodysId) {
  // With mail as the filter, a login reaches its entry even when the uid is useless, so a refusal
  // comes from the uid and not from a failed search.
  Site site(Options{{"local.user.authfilter", "mail=%U@%V"}, {"service.loginseparator", "@%"}});
  verifypass_init(nullptr);
  const UserDirectory& directory = site.directory;
  const auto dn = [&](const std::string& mail, const std::string& domain) {
    return "cn=" + mail + "," + directory.base_dn(domain);
  };
  const auto entry = [&](const std::string& mail, const std::string& domain, const std::string& uid_line) {
    return "dn: " + dn(mail, domain) + "\nobjectClass: inetOrgPerson\nsn: x\n" + uid_line +
           "\nmail: " + mail + "@" + domain + "\nuserPassword: pw\n\n";
  };
  // With "@hosted.org", the longest id that fits and the shortest that does not.
  const std::string fitting(AUTH_CANON_SZ - 12, 'f');
  // The suffix @hosted.org has 11 characters, so AUTH_CANON_SZ - 12 characters before it make an
  // id one short of the buffer, which leaves room for the closing NUL. One more character does not
  // fit.
  const std::string too_long(AUTH_CANON_SZ - 11, 'l');
  const std::pair<std::string, std::string> unusable[] = {
      {"nul", "uid:: Ym9iAHg="},          // "bob", a NUL and "x"
      {"newline", "uid:: eApmb3JnZWQ="},  // "x", a line feed and "forged"
      {"return", "uid:: eA1mb3JnZWQ="},   // "x", a carriage return and "forged"
      {"long", "uid: " + std::string(200, 'l')},
      {"tab", "uid:: eAlmb3JnZWQ="},     // "x", a TAB and "forged"
      {"escape", "uid:: eBtbMzFtcmVk"},  // "x", ESC and "[31mred"
      {"delete", "uid:: eH9kZWw="},      // "x", DEL and "del"
      {"trailing", "uid:: Y2FybCA="},    // "carl" and a blank
      {"leading", "uid:: IGNhcmw="},     // a blank and "carl"
  };
  // Bare, these would be the id and the login of carl in hosted.org; hosted, they are cut at the last "@".
  const std::pair<std::string, std::string> separated[] = {{"at", "carl@hosted.org"},
                                                           {"percent", "carl%hosted.org"}};
  // In plus.net the ending +plus.net is cut from a uid, which leaves nothing of the one in the
  // entry named empty.
  std::string ldif = entry("fits", "hosted.org", "uid: " + fitting) +
                     entry("over", "hosted.org", "uid: " + too_long) +
                     entry("empty", "plus.net", "uid: +plus.net");
  for (const auto& [mail, uid_line] : unusable) {
    ldif += entry(mail, "hosted.org", uid_line) + entry(mail, "example.com", uid_line);
  }
  for (const auto& [mail, uid] : separated) {
    ldif += entry(mail, "hosted.org", "uid: " + uid) + entry(mail, "example.com", "uid: " + uid);
  }
  directory.load(ldif);

  const std::string no_uid = "Cannot get value of uid attribute";
  const auto expect_no_id = [&](const std::string& mail, const std::string& domain) {
    EXPECT_EQ(log_in(mail + "@" + domain, "pw"), "refused: " + no_uid) << mail << "@" << domain;
    const std::string id = id_of(dn(mail, domain));
    EXPECT_EQ(id, no_uid) << mail << "@" << domain;
    // Whatever the library hands out, it must take back.
    if (id != no_uid) {
      EXPECT_EQ(id_for(id.c_str()), id);
    }
  };
  for (const auto& [mail, uid_line] : unusable) {
    for (const char* domain : {"hosted.org", "example.com"}) expect_no_id(mail, domain);
  }
  for (const auto& [mail, uid] : separated) {
    expect_no_id(mail, "example.com");
    EXPECT_EQ(log_in(mail + "@hosted.org", "pw"), uid + "@hosted.org");
  }
  expect_no_id("over", "hosted.org");
  EXPECT_EQ(log_in("@plus.net", "pw"), "refused: " + no_uid);
  EXPECT_EQ(id_of(dn("empty", "plus.net")), no_uid);
  EXPECT_EQ(log_in("fits@hosted.org", "pw"), fitting + "@hosted.org");
  EXPECT_EQ(id_for((fitting + "@hosted.org").c_str()), fitting + "@hosted.org");
}

// Each id must lead back to its entry: looked up as a login, it finds no other entry.
TEST(UserLookup, NoRoadGivesOneEntryAnotherUsersId) {
  Site site;
  verifypass_init(nullptr);
  const UserDirectory& directory = site.directory;
  const std::string mal_dn = "cn=mal," + directory.base_dn("example.com");
  directory.load(
      directory.user_ldif("dan+evil", "plus.net") + directory.user_ldif("dan", "plus.net") +
      directory.user_ldif("dan+plus.net", "plus.net") +
      directory.domain_ldif("sep.org", "mailDomainUidSeparator: +\n") +
      directory.user_ldif("dan", "sep.org") + directory.user_ldif("dan+sep.org", "sep.org") +
      "dn: " + mal_dn +
      "\nobjectClass: inetOrgPerson\ncn: mal\nsn: x\nuid: bob\nuid: mal\nuserPassword: mal-secret\n\n");
  const std::string no_uid = "Cannot get value of uid attribute";

  // Looked up as a login, "dan@plus.net" finds the entry dan+plus.net alone.
  EXPECT_EQ(id_of(directory.user_dn("dan+plus.net", "plus.net")), "dan@plus.net");
  EXPECT_EQ(log_in("dan@plus.net", UserDirectory::password("dan+plus.net", "plus.net")), "dan@plus.net");
  EXPECT_EQ(id_for("dan@plus.net"), "dan@plus.net");
  for (const char* uid : {"dan+evil", "dan"}) {
    EXPECT_EQ(id_of(directory.user_dn(uid, "plus.net")), no_uid) << uid;
  }
  // Where the domain searches for the local part alone, "dan@sep.org" finds the entry dan.
  EXPECT_EQ(log_in_as("dan", "sep.org"), "dan@sep.org");
  EXPECT_EQ(log_in_as("dan+sep.org", "sep.org"), "refused: " + no_uid);
  EXPECT_EQ(id_of(directory.user_dn("dan+sep.org", "sep.org")), no_uid);
  // Its uid search would find the entry dan+sep.org, which must not answer for the id.
  EXPECT_EQ(id_for("dan@sep.org"), "code 32");

  // A login gets the id of the uid that it named, and only that one.
  EXPECT_EQ(log_in("mal", "mal-secret"), "mal");
  EXPECT_EQ(id_for("mal"), "mal");
  EXPECT_EQ(log_in_as("bob", "example.com"), "refused: Userid is not unique in directory");
  // A DN does not say which uid is meant, and one of this entry's two is another user's name.
  EXPECT_EQ(id_of(mal_dn), no_uid);
}

// An id that found nobody when it was given may find another entry later; that entry's login owns it then.
TEST(UserLookup, AnIdThatFoundNobodyIsCheckedAgainOnceAnotherEntryHasIt) {
  Site site;
  verifypass_init(nullptr);
  const UserDirectory& directory = site.directory;
  directory.load(directory.domain_ldif("mailed.org", "inetDomainSearchFilter: description=%U@%V\n") +
                 directory.user_ldif("dan", "mailed.org"));
  const std::string dan_dn = directory.user_dn("dan", "mailed.org");
  EXPECT_EQ(id_of(dan_dn), "dan@mailed.org");
  directory.load(directory.user_ldif("eve", "mailed.org", "description: dan@mailed.org\n"));
  EXPECT_EQ(log_in("dan@mailed.org", UserDirectory::password("eve", "mailed.org")), "eve@mailed.org");
  // The earlier answer for this DN must not be reused, because the id now leads to eve.
  EXPECT_EQ(id_of(dan_dn), "Cannot get value of uid attribute");
}

// A value that cannot be read must not let the domain's logins fall back to what the site says.
TEST(UserLookup, ALookUpSettingOfTheDomainThatCannotBeReadRefusesItsLogins) {
  Site site;
  const UserDirectory& directory = site.directory;
  directory.load(
      directory.domain_ldif("strict.org",
                            "inetDomainSearchFilter:: KCYodWlkPSVVKShlbXBsb3llZVR5cGU9dmlwKSkAeA==\n") +
      directory.domain_ldif("nulsep.org", "mailDomainUidSeparator:: KwA=\n") +
      directory.user_ldif("ann", "strict.org") + directory.user_ldif("bob+nulsep.org", "nulsep.org") +
      directory.user_ldif("bob", "nulsep.org"));
  verifypass_init(nullptr);
  EXPECT_THAT(log_in_as("ann", "strict.org"), HasSubstr("refused: "));
  EXPECT_THAT(log_in_as("bob", "nulsep.org"), HasSubstr("refused: "));
  EXPECT_THAT(log_in("bob+nulsep.org@nulsep.org", UserDirectory::password("bob+nulsep.org", "nulsep.org")),
              HasSubstr("refused: "));
  EXPECT_THAT(id_for("bob@nulsep.org"), HasSubstr("code "));
  for (const char* uid : {"bob", "bob+nulsep.org"}) {
    EXPECT_THAT(id_of(directory.user_dn(uid, "nulsep.org")), Not(HasSubstr("@"))) << uid;
  }
}

TEST(UserLookup, GivesTheIdOfTheDomainThatHoldsTheEntry) {
  Site site;
  // The base of sub.example.com lies below that of example.com, so a search of the default
  // domain's subtree finds zed there.
  site.directory.load(
      "dn: dc=sub,dc=example,dc=com,o=internet\nobjectClass: hostedDomain\nobjectClass: domain\n\n"
      "dn: uid=zed,dc=sub,dc=example,dc=com,o=internet\nobjectClass: inetOrgPerson\ncn: z\nsn: z\nuid: zed\n"
      "userPassword: zed-secret\n\n");
  verifypass_init(nullptr);
  // The login names no domain, yet the id carries the one that holds the entry; a bare zed would
  // claim the default domain.
  EXPECT_EQ(log_in("zed", "zed-secret"), "zed@sub.example.com");
  EXPECT_EQ(id_for("zed"), "zed@sub.example.com");
  for (const char* id : {"ann@hosted.org", "ann@HOSTED.ORG", "ann@hosted.org."}) {
    EXPECT_EQ(id_for(id), "ann@hosted.org") << id;
  }
}

// In schema 1 the base of a domain that the map does not know is derived from its name.
TEST(UserLookup, AnEntryOutsideAllDomainsBelongsToTheDefaultDomainAlone) {
  Site site;
  const UserDirectory& directory = site.directory;
  // rogue.org never has the hostedDomain class and closed.org loses it together with its status,
  // so neither is a known domain, although both hold users where their names lead.
  directory.load("dn: " + directory.domain_dn("rogue.org") + "\nobjectClass: domain\n\n" +
                 directory.user_ldif("ann", "rogue.org") + "dn: " + directory.domain_dn("closed.org") +
                 "\nchangetype: modify\ndelete: objectClass\nobjectClass: hostedDomain\n-\n"
                 "delete: inetDomainStatus\n\n");
  verifypass_init(nullptr);
  for (const char* domain : {"rogue.org", "closed.org"}) {
    EXPECT_EQ(log_in_as("ann", domain), "refused: Domain unknown") << domain;
    EXPECT_EQ(id_for(("ann@" + std::string(domain)).c_str()), "code 32") << domain;
  }
  EXPECT_EQ(log_in_as("ann", "example.com"), "ann");
}

TEST(UserLookup, ADirectoryErrorIsNeverAMissingDomain) {
  Site site;
  verifypass_init(nullptr);
  // A name that the map does not know gets a base made from its labels, here missing and org. A
  // lone dot has no labels and so gives no base.
  EXPECT_EQ(base_of("missing.org"), "dc=missing,dc=org,o=internet");
  EXPECT_EQ(base_of("."), "Domain unknown");

  // rival.net claims the base that holds the users of hosted.org, so the domain of the entry
  // cannot be settled, and the answer is an error instead of a guess.
  site.directory.load(site.directory.domain_ldif("rival.net", "domainBaseDN: o=Hosted Users,o=internet\n"));
  EXPECT_EQ(id_of(site.directory.user_dn("ann", "hosted.org")), "Could not get domain information");

  site.directory.stop();
  EXPECT_EQ(base_of("hosted.org"), "Can't contact LDAP server");
  // Code 81 says that the server is down; 32 would tell the caller that the user does not exist.
  EXPECT_EQ(id_for("ann@hosted.org"), "code 81");
}

TEST(UserLookup, WithoutADomainMapOnlyTheDefaultDomainHasABase) {
  Site site(Options{{"service.virtualdomain.support", "no"}});
  verifypass_init(nullptr);
  // A null domain means the default one, whose base is known without the map. Asking for a domain
  // by name needs the map, even for the default domain's own name.
  EXPECT_EQ(base_of(nullptr), site.directory.base_dn("example.com"));
  EXPECT_EQ(base_of("example.com"), "Domain map unitialized");
  EXPECT_EQ(id_for("ann"), "ann");
  EXPECT_EQ(id_for("ann@hosted.org"), "code 32");
}

TEST(UserLookup, FailsWithoutAConfiguredBase) {
  Site site({{"service.virtualdomain.support", "no"}}, 1, {"local.ugldapbasedn"});
  verifypass_init(nullptr);
  EXPECT_EQ(log_in("ann", "x"), "refused: Domain unknown");
}

TEST(UserLookup, HandsOutOnlyWholePlaintextPasswordsOfAdmittedUsers) {
  Site site;
  verifypass_init(nullptr);
  site.directory.replace(site.directory.user_dn("bob", "example.com"), "userPassword", {});
  site.directory.load("dn: " + site.directory.user_dn("ops", "example.com") +
                      "\nchangetype: modify\nreplace: userPassword\nuserPassword:: YQBi\n");
  const std::pair<const char*, std::string> cases[] = {
      {"ann@hosted.org", "ann@hosted.org has " + UserDirectory::password("ann", "hosted.org")},
      {"hashed", "User does not have plaintext password in LDAP"},
      {"ops", "User does not have plaintext password in LDAP"},
      {"bob", "Cannot get value of password attribute"},
      {"off", "Account is disabled"},
      {"", "No such object"},
  };
  for (const auto& [login, outcome] : cases) {
    const verifypass_req request = {};
    userattrs* attrs = nullptr;
    char* password = nullptr;
    const char* text = nullptr;
    const int result = verifypass_getpass(login, &request, &attrs, &password, 0, &text);
    // Success and a record go together: where no record was made the result must be -1, and text
    // holds the reason.
    EXPECT_EQ(result, attrs ? 0 : -1);
    EXPECT_EQ(attrs ? take_id(attrs) + " has " + *take_string(password) : text, outcome);
  }
}

TEST(UserLookup, AppliesThePolicyToAnEntryThatTheDaemonFound) {
  Site site;
  verifypass_init(nullptr);
  const UserDirectory::Pool pool = site.directory.make_pool();
  const auto check = [&](const char* holder, const char* domain) -> std::string {
    LDAPMessage* result = nullptr;
    LDAPMessage* entry = nullptr;
    LdPool_Search_S(pool.get(), site.directory.base_dn(holder).c_str(), LDAP_SCOPE_SUBTREE, "(uid=ann*)",
                    ldapattrs_nopass, 0, &result);
    LdPool_First_Entry(result, &entry);
    const verifypass_req request = {};
    userattrs* attrs = nullptr;
    const char* text = nullptr;
    const int refused = check_authpolicy(&request, &attrs, entry, domain, &text);
    // The search result is freed before the record is read, so the record must not point into it.
    ldap_msgfree(result);
    return refused ? text : take_id(attrs);
  };
  // With no domain given, the entry's place decides: ann+plus.net is cut to ann and gets
  // @plus.net. A given domain is used as it stands, and under hosted.org the foreign ending stays.
  EXPECT_EQ(check("plus.net", nullptr), "ann@plus.net");
  EXPECT_EQ(check("plus.net", "hosted.org"), "ann+plus.net@hosted.org");
  // The status that counts is that of the domain holding the entry, even when the caller names
  // another one.
  EXPECT_EQ(check("closed.org", "hosted.org"), "Domain is disabled");
  // VERIFYPASS_NO_DOMAIN leaves the domain out altogether, both its status and its suffix.
  EXPECT_EQ(check("closed.org", VERIFYPASS_NO_DOMAIN), "ann");
}

}  // namespace
