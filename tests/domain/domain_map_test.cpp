/*
 * Asks a domain map for the domain of a DN and for the base DN of a domain name, against a
 * directory server that the tests fill, stop and restart. The fixture runs its tests for schema 1
 * and schema 2, and its helpers turn a returned string and its code into one Answer to compare.
 * Stopping the server separates answers held by the map from those that need a search. The plain
 * tests at the end build their own maps and cover set-up, error texts and the making of a DN from
 * a name.
 */
#include <drovane/domain_map.h>
#include <gmock/gmock.h>

#include <chrono>

#include "support/hostile_ldap_server.h"
#include "support/stderr_capture.h"
#include "support/user_directory.h"

using namespace drovane::test;
using testing::ElementsAre;

namespace {

// A look-up's text, or its code.
using Answer = std::pair<std::optional<std::string>, int>;
Answer found(const std::string& text) { return {text, 0}; }
Answer failed(int code) { return {std::nullopt, code}; }

class DomainMapTest : public testing::TestWithParam<int> {
 protected:
  DomainMapTest() { make_map(900); }
  // Runs before the members are destroyed, so the map ends while the fixture's pool and directory
  // still exist.
  ~DomainMapTest() override { domainMap_end(map_); }

  // Replaces the current map, so a test can call it again to start with an empty cache. On the
  // first call, from the constructor, map_ is still null. The long refresh time used by default
  // keeps a refresh from interfering with a test.
  void make_map(int refresh_timeout, const char* root = "O=Internet", LdPoolCtx* pool = nullptr) {
    domainMap_end(map_);
    DmapParameters* parameters = dmap_initialize_parameters();
    parameters->schema_version = GetParam();
    parameters->refresh_timeout = refresh_timeout;
    parameters->pool = pool ? pool : pool_.get();
    parameters->root = root;
    map_ = dmap_initialize_domain_map(parameters, nullptr);
  }

  Answer ask(decltype(domainMap_get_domain) question, const std::string& key) {
    // Starts at a value other than 0, so a call that leaves the code unset does not pass for a
    // success.
    int code = 1;
    std::optional<std::string> text = take_string(question(map_, key.c_str(), &code));
    return {text, code};
  }
  Answer base_of(const std::string& name) { return ask(domainMap_get_namespace, name); }
  Answer domain_of(const std::string& dn) { return ask(domainMap_get_domain, dn); }

  UserDirectory directory_{GetParam()};
  UserDirectory::Pool pool_ = directory_.make_pool();
  DomainMap* map_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Schema, DomainMapTest, testing::Values(1, 2), testing::PrintToStringParamName());

TEST_P(DomainMapTest, FindsADomainByItsNameAndByNothingElse) {
  EXPECT_EQ(base_of("Example.COM"), found(directory_.domain_dn("example.com")));
  // The entry of hosted.org and its base are different DNs, and the base is the answer. Its case
  // may differ, as DNs compare without regard to case here.
  EXPECT_THAT(base_of("hosted.org").first,
              testing::Optional(testing::StrCaseEq(directory_.base_dn("hosted.org"))));
  // Besides absent names, these hold characters with a meaning elsewhere: an asterisk or a
  // parenthesis could widen a search filter, a comma or a backslash could change the shape of a
  // DN, and a leading # marks a hex-encoded value in one. All must end as a plain "not found", not
  // as a match or a syntax error.
  for (const char* name : {"missing.org", "org", "", ".", "*", "ex*.com", "example,dc=com",
                           "example.com)(o=*", "exämple.com", "\\", "#04.com"}) {
    EXPECT_EQ(base_of(name), failed(DMAP_ENOENT)) << name;
  }
}

TEST_P(DomainMapTest, GivesADnToTheDomainWithTheLongestBaseAboveIt) {
  const std::string example = directory_.domain_dn("example.com");
  // The base of inner.net lies below that of example.com, so DNs under it have two candidates and
  // the longer one wins. twin.net points at the very entry of example.com, which still answers for
  // itself.
  directory_.load(directory_.domain_ldif("inner.net", "domainBaseDN: ou=R\\2CD (x)," + example + "\n") +
                  directory_.domain_ldif("twin.net", "domainBaseDN: " + example + "\n"));

  EXPECT_EQ(domain_of(example), found("example.com"));
  EXPECT_EQ(domain_of("cn=Ann,ou=People," + example), found("example.com"));
  // The quoted comma equals the escaped \2C in the stored base, and neither the case nor the
  // spaces around the component count.
  EXPECT_EQ(domain_of("uid=ann, OU=\"r,d (X)\" ," + example), found("inner.net"));
  EXPECT_EQ(domain_of("UID=ann,o=HOSTED USERS,o=internet"), found("hosted.org"));
  // In turn: a user below the entry of hosted.org instead of its base, a DN outside the root, one
  // whose escaped comma makes "x,o=Hosted Users" a single value directly under the root, and the
  // empty DN.
  for (const std::string& dn : {"uid=ann," + directory_.domain_dn("hosted.org"), std::string("o=elsewhere"),
                                std::string("cn=x\\,o=Hosted Users,o=internet"), std::string()}) {
    EXPECT_EQ(domain_of(dn), failed(DMAP_ENOENT)) << dn;
  }
  EXPECT_EQ(domain_of("no dn"), failed(LDAP_INVALID_DN_SYNTAX));
}

// slapd cuts a dc or associatedDomain value at a NUL, so the search would find the domain of a shorter name.
TEST_P(DomainMapTest, ANulAnywhereInANameOrADnFindsNothing) {
  using namespace std::string_literals;
  // Passes the length along with the bytes, since the helpers of the fixture hand over a C string,
  // which would end at the first NUL. The name is copied before the domain is released.
  const auto locate = [&](decltype(dmap_locate_domain) find, const std::string& key) {
    DmapDomain* domain = nullptr;
    const int code = find(map_, key.data(), key.size(), &domain, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::optional<std::string> name =
        domain ? std::optional<std::string>(dmap_get_domain_name(domain)) : std::nullopt;
    dmap_release_domain(domain, nullptr);
    return Answer{name, code};
  };
  EXPECT_EQ(locate(dmap_locate_domain, "example.com"), found("example.com"));
  for (const std::string& name : {"example.com\0evil"s, "example\0evil.com"s, "example.com\0"s, "\0"s}) {
    EXPECT_EQ(locate(dmap_locate_domain, name), failed(DMAP_ENOENT)) << name;
  }
  const std::string dn = directory_.user_dn("ann", "example.com");
  EXPECT_EQ(locate(dmap_locate_basedn, dn), found("example.com"));
  const std::string example = directory_.domain_dn("example.com");
  std::string escaped_nul = "uid=ann," + example;
  // "uid=ann," is 8 characters long, so the search from there finds the comma behind the first
  // component of the domain's own DN. In schema 1 this makes dc=example\00evil out of dc=example.
  escaped_nul.insert(escaped_nul.find(',', 8), "\\00evil");
  for (const std::string& nul_dn : {dn + "\0"s, "uid=ann\0,"s + example, escaped_nul}) {
    EXPECT_EQ(locate(dmap_locate_basedn, nul_dn), failed(DMAP_ENOENT)) << nul_dn;
  }
}

// A user whose domain is overlooked gets a bare uid, which is another person's id.
TEST_P(DomainMapTest, LeavesItToTheDirectoryWhichSpellingsMeanOneEntry) {
  const std::string dn = directory_.domain_dn("closed.org");
  const std::string long_type = GetParam() == 1 ? "domainComponent" : "organizationName";
  // Keeps everything from the first equals sign and puts the long attribute name before it. In
  // schema 1, dc=closed becomes domainComponent=closed.
  EXPECT_EQ(domain_of("uid=ann," + long_type + dn.substr(dn.find('='))), found("closed.org"));

  make_map(900, "organizationName=internet");
  // As text, the DN does not end in the root as spelled here. With the server down the map must
  // say that it cannot know, not that there is no such domain, and the failure must not be kept
  // once the server is back.
  directory_.stop();
  EXPECT_EQ(domain_of("uid=ann," + dn), failed(DROVANE_LDAP_SERVER_DOWN));
  directory_.start();
  EXPECT_EQ(domain_of("uid=ann," + dn), found("closed.org"));
  // The answer has the directory's spelling of the root, not the configured one.
  EXPECT_EQ(base_of("closed.org"), found(dn));
}

// Whoever may place a referral at the root would choose where every domain is looked for.
TEST_P(DomainMapTest, TakesTheRootAsConfiguredWhenTheDirectoryAnswersForItWithAnotherEntry) {
  const HostileLdapServer stranger(HostileLdapServer::Mode::kStranger);
  directory_.load("dn: ou=moved,o=internet\nobjectClass: referral\nobjectClass: extensibleObject\nref: " +
                  stranger.url() + "/cn=stranger,o=elsewhere\n");
  StderrCapture log;
  make_map(900, "ou=moved,o=internet");
  // Both answers are ignored: what counts is where the look-ups search and what they log.
  base_of("example.com");
  domain_of("uid=ann,dc=example,dc=com,ou=moved,o=internet");
  EXPECT_EQ(directory_.log().find("o=elsewhere"), std::string::npos) << "a search below the stranger's entry";
  EXPECT_THAT(log.take(),
              testing::HasSubstr("The directory answers for the domain root ou=moved,o=internet"));
}

// Whoever may add a referral under the root chooses a server, which may never take the connection or send
// without end. The pool's time limit bounds each search of a look-up, and the bound on what other servers
// send bounds its memory.
TEST_P(DomainMapTest, AReferenceToAServerThatNeverAnswersOrFloodsEndsALookUpInTime) {
  const UnansweredPort full;
  const HostileLdapServer flooding(HostileLdapServer::Mode::kFlood);
  constexpr int kTimeLimit = 2;
  LdPoolCtx* pool = nullptr;
  ASSERT_EQ(LdPoolCtx_New(Slapd::kManagerDn, Slapd::kManagerPassword, Slapd::kHost, UserDirectory::kSuffix,
                          nullptr, directory_.port(), 1, 4, LDPOOL_DEFAULT, kTimeLimit, LDPOOL_DEFAULT,
                          LDAP_DEREF_NEVER, LDAP_VERSION3, 1, &pool),
            LDAP_SUCCESS);
  const UserDirectory::Pool owner(pool, LdPoolCtx_Delete);
  const struct {
    std::string url;
    // A schema 1 name leads straight to a DN, whereas in schema 2 it has to be searched for, and
    // that search meets the reference.
    int code;  // for a name that is no domain, in schema 2
  } cases[] = {{"ldap://127.0.0.1:" + std::to_string(full.number()) + "/o=away", DMAP_ENOENT},
               {flooding.url() + "/o=away", LDAP_SIZELIMIT_EXCEEDED}};
  directory_.load("dn: ou=away,o=internet\nobjectClass: referral\nobjectClass: extensibleObject\nref: x\n");
  for (const auto& [url, code] : cases) {
    SCOPED_TRACE(url);
    directory_.replace("ou=away,o=internet", "ref", {url});
    // A new map for each server, as the cache of the last one could answer without any search.
    make_map(900, UserDirectory::kSuffix, pool);
    // The look-up is an argument and so has finished before the body reads the clock. Since a
    // look-up may take more than one search, it gets twice the limit, 4 seconds.
    const auto in_time = [&](const Answer& answer, const std::chrono::steady_clock::time_point start) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * std::chrono::seconds(kTimeLimit));
      return answer;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(in_time(domain_of(directory_.user_dn("ann", "closed.org")), start), found("closed.org"));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(in_time(base_of("missing.org"), start), failed(GetParam() == 2 ? code : DMAP_ENOENT));
  }
}

TEST_P(DomainMapTest, DoesNotGuessAmongAmbiguousOrNamelessEntries) {
  // The base of rival.net is already that of hosted.org, and neither entry is itself the base, so
  // nothing decides between them. The other entry is marked as a domain but has no name to return.
  directory_.load(directory_.domain_ldif("rival.net", "domainBaseDN: o=Hosted Users,o=internet\n") +
                  "dn: o=nameless,o=internet\nobjectClass: organization\nobjectClass: hostedDomain\n");
  EXPECT_EQ(domain_of(directory_.user_dn("ann", "hosted.org")), failed(DMAP_EPROVISION));
  EXPECT_EQ(domain_of("uid=ann,o=nameless,o=internet"), failed(DMAP_EPROVISION));
}

TEST_P(DomainMapTest, TellsAMissingAttributeFromAMissingDomainAndADirectoryError) {
  directory_.replace(directory_.domain_dn("office.org"), "inetAuthorizedServices", {"imap", "pop"});
  // slapd stores a value with a NUL, which no C string can carry: inactive, NUL, x.
  directory_.load("dn: " + directory_.domain_dn("plus.net") +
                  "\nchangetype: modify\nreplace: inetDomainStatus\ninetDomainStatus:: aW5hY3RpdmUAeA==\n");
  int code = 1;
  const auto values = [&](const char* domain, const char* attribute) {
    return take_strings(domainMap_get_values(map_, domain, attribute, &code));
  };
  EXPECT_THAT(values("office.org", "INETauthorizedServices"), ElementsAre("imap", "pop"));
  EXPECT_THAT(values("office.org", "*mailDomainAllowedServiceAccess"), ElementsAre("-10.0.0.5,+10.0.0.0/8"));
  // Compared as a raw pointer, because take_strings gives an empty list for null. Null with code 0
  // means that the domain exists without the attribute.
  EXPECT_EQ(domainMap_get_values(map_, "office.org", "inetDomainStatus", &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(domainMap_get_values(map_, "plus.net", "inetDomainStatus", &code), nullptr);
  EXPECT_EQ(code, DROVANE_LDAP_DECODING_ERROR);
  EXPECT_THAT(values("missing.org", "inetDomainStatus"), ElementsAre());
  EXPECT_EQ(code, DMAP_ENOENT);

  // closed.org has not been asked about yet, so the cache cannot help. After the restart the same
  // questions must succeed, which shows that the error was not remembered.
  directory_.stop();
  EXPECT_THAT(values("closed.org", "inetDomainStatus"), ElementsAre());
  EXPECT_EQ(code, DROVANE_LDAP_SERVER_DOWN);
  EXPECT_EQ(domain_of(directory_.user_dn("ann", "closed.org")), failed(DROVANE_LDAP_SERVER_DOWN));
  directory_.start();
  EXPECT_THAT(values("closed.org", "inetDomainStatus"), ElementsAre("inactive"));
  EXPECT_EQ(domain_of(directory_.user_dn("ann", "closed.org")), found("closed.org"));
}

TEST_P(DomainMapTest, AnswersFromItsCacheAlsoForOtherUsersOfADomain) {
  const auto ask_about = [&](const std::string& uid) {
    EXPECT_EQ(domain_of(directory_.user_dn(uid, "plus.net")), found("plus.net"));
    EXPECT_EQ(base_of("plus.net").second, 0);
    EXPECT_EQ(base_of("missing.org"), failed(DMAP_ENOENT));
  };
  ask_about("ann");
  // From here only the cache can answer, including the "not found" for missing.org. The DN of bob
  // is new, but his domain is known from ann.
  directory_.stop();
  ask_about("bob");
}

TEST_P(DomainMapTest, AKeptHandleOutlivesARefresh) {
  // The short refresh time lets the changed status arrive while the test waits for it.
  make_map(1);
  DmapDomain* handle = nullptr;
  int code = 1;
  char** status = verifypass_dmap_get_values(map_, DMAP_BY_NAME, "closed.org", &handle, "inetDomainStatus",
                                             DMAP_MODE_KEEP, &code);
  directory_.replace(directory_.domain_dn("closed.org"), "inetDomainStatus", {"active"});
  EXPECT_TRUE(eventually([&] {
    return take_strings(domainMap_get_values(map_, "closed.org", "inetDomainStatus", &code)) ==
           Strings{"active"};
  }));
  // The strings were returned without a copy and hang on the kept handle, so they must still be
  // readable, with their old value, after the map has taken up the new one.
  EXPECT_THAT(to_strings(status), ElementsAre("inactive"));

  directory_.stop();
  EXPECT_EQ(verifypass_dmap_get_base_dn(map_, DMAP_BY_HANDLE, nullptr, &handle, DMAP_MODE_KEEP_ALIAS, &code),
            directory_.domain_dn("closed.org"));
  // Asking in copy mode also gives the handle up and sets it to null, so the test needs no release
  // of its own. The second call then has neither a name nor a handle to go by.
  const auto take_name = [&] {
    return take_string(
        verifypass_dmap_get_domain_name(map_, DMAP_BY_HANDLE, nullptr, &handle, DMAP_MODE_COPY, &code));
  };
  EXPECT_EQ(take_name(), "closed.org");
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(take_name(), std::nullopt);
  EXPECT_EQ(code, DMAP_NO_ANSWER);
}

// Each ancestor may be a domain's base and costs searches, but none lies deeper than the deepest base.
TEST_P(DomainMapTest, ADeepDnCostsNoMoreSearchesThanTheDeepestBaseIsDeep) {
  std::string dn = directory_.user_dn("ann", "hosted.org");
  // Puts 300 levels between the user and the base. One search per ancestor would need over 300 for
  // each question, while the three questions together may use 12.
  for (int i = 0; i < 300; ++i) dn = "ou=level" + std::to_string(i) + "," + dn;
  const int before = directory_.requests(Slapd::Request::kSearch);
  EXPECT_EQ(domain_of(dn), found("hosted.org"));
  EXPECT_EQ(domain_of("cn=x," + dn), found("hosted.org"));
  EXPECT_EQ(domain_of("cn=x,ou=y," + dn), found("hosted.org"));
  EXPECT_LE(directory_.requests(Slapd::Request::kSearch) - before, 12);
}

// A site may let ordinary binds see only so many entries, and the walk then cannot be bounded.
TEST(DomainMap, FindsTheDomainOfADnAlsoWhenTheDomainsCannotAllBeListed) {
  const UserDirectory directory(1, {.global_config = "sizelimit 2\n"});
  LdPoolCtx* pool = nullptr;
  ASSERT_EQ(LdPoolCtx_New(directory.user_dn("ann", "example.com").c_str(),
                          UserDirectory::password("ann", "example.com").c_str(), Slapd::kHost,
                          UserDirectory::kSuffix, nullptr, directory.port(), 1, 4, LDPOOL_DEFAULT,
                          LDPOOL_DEFAULT, LDPOOL_DEFAULT, LDAP_DEREF_NEVER, LDAP_VERSION3, 1, &pool),
            LDAP_SUCCESS);
  const UserDirectory::Pool owner(pool, LdPoolCtx_Delete);
  DomainMap* map = domainMap_init(pool, UserDirectory::kSuffix);
  // Capturing begins after the map is made, so the expected message has to come from the look-up.
  StderrCapture log;
  int code = 1;
  EXPECT_EQ(take_string(domainMap_get_domain(map, directory.user_dn("ann", "hosted.org").c_str(), &code)),
            "hosted.org");
  EXPECT_EQ(code, 0);
  EXPECT_THAT(log.take(), testing::HasSubstr("Cannot list the hosted domains under o=internet"));
  // There is no fixture here, so the map is ended by hand before owner releases the pool it uses.
  domainMap_end(map);
}

using Schema2Names = DomainMapTest;
// The alias gives these tests a suite name of their own, so they run for schema 2 alone and not
// for both values.
INSTANTIATE_TEST_SUITE_P(DomainMap, Schema2Names, testing::Values(2), testing::PrintToStringParamName());

TEST_P(Schema2Names, AnAliasLeadsToTheFirstNameAndASharedNameNowhere) {
  // The first value is the domain's name and the others are aliases. office.org already names
  // another domain, so it now belongs to two and yields a provisioning error instead of either.
  directory_.replace(directory_.domain_dn("plus.net"), "associatedDomain",
                     {"Plus.NET", "alias.net", "office.org"});
  EXPECT_EQ(base_of("alias.net"), found(directory_.domain_dn("plus.net")));
  EXPECT_EQ(domain_of(directory_.user_dn("ann", "plus.net")), found("plus.net"));
  EXPECT_EQ(base_of("office.org"), failed(DMAP_EPROVISION));
}

TEST(DomainMap, IsOfSchema1ByDefaultAndCanDoWithoutAPool) {
  const UserDirectory directory;
  const UserDirectory::Pool pool = directory.make_pool();
  EXPECT_EQ(domainMap_init(pool.get(), "no dn"), nullptr);

  DmapParameters* parameters = dmap_initialize_parameters();
  parameters->host = Slapd::kHost;
  parameters->port = directory.port();
  parameters->bind_dn = Slapd::kManagerDn;
  parameters->bind_credential = Slapd::kManagerPassword;
  parameters->root = UserDirectory::kSuffix;
  for (DomainMap* map : {domainMap_init(pool.get(), UserDirectory::kSuffix),
                         dmap_initialize_domain_map(parameters, nullptr)}) {
    // Neither map was given a schema version, and a base made of one dc per label is the schema 1
    // form.
    EXPECT_EQ(take_string(domainMap_get_namespace(map, "plus.net", nullptr)), "dc=plus,dc=net,o=internet");
    domainMap_end(map);
  }
}

TEST(DomainMap, HasNoAnswerWithoutAMapAndATextForEveryCode) {
  int code = 0;
  EXPECT_EQ(domainMap_get_namespace(nullptr, "example.com", &code), nullptr);
  EXPECT_EQ(code, DMAP_NO_ANSWER);
  // Asked before this test installs the error table: the text may differ then, but must not be
  // null.
  EXPECT_NE(domainMap_err2string(code), nullptr);

  dmap_InitializePRErrorTable();
  EXPECT_STREQ(domainMap_err2string(0), "Success");
  EXPECT_STREQ(domainMap_err2string(DMAP_ENOENT), "Entry not found");
  EXPECT_STREQ(domainMap_err2string(DROVANE_LDAP_SERVER_DOWN), "Can't contact LDAP server");
}

TEST(DomainMap, BuildsOneDcComponentFromEachLabelWhateverItHolds) {
  // Empty labels are dropped, so ".a..b." gives the same components as "a.b", and a name with
  // nothing else has no DN. Characters that could end or split a component turn into hex pairs:
  // the comma becomes \2c, the equals sign \3d and the plus \2b, which keeps "a,ou=admins+cn=y"
  // one value.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a.B.c", "dc=a,dc=B,dc=c,o=x"},
      {"a", "dc=a,o=x"},
      {".a..b.", "dc=a,dc=b,o=x"},
      {"a,ou=admins+cn=y.#b\\", "dc=a\\2cou\\3dadmins\\2bcn\\3dy,dc=\\23b\\5c,o=x"},
      {"", std::nullopt},
      {"..", std::nullopt},
  };
  for (const auto& [name, dn] : cases) EXPECT_EQ(take_string(dns_to_domain_dn(name, "o=x")), dn);
}

}  // namespace
