#include <drovane/certmap_glue.h>
#include <drovane/log.h>
#include <gmock/gmock.h>

#include <thread>

#include "support/certificates.h"
#include "support/stderr_capture.h"
#include "support/user_directory.h"

namespace drovane::test {
namespace {

using testing::HasSubstr;

constexpr char kRulesFile[] = "shared/config/certmap.conf";

using Map = std::unique_ptr<DomainMap, decltype(&domainMap_end)>;

class CertmapGlue : public testing::Test {
 protected:
  CertmapGlue() {
    instance.set({{"logfile.test.loglevel", "Debug"}, {"logfile.test.logdir", instance.directory().path()}});
    config_initlog("test", nullptr);
    root.write(kRulesFile, "certmap default default\ndefault:DNComps\ndefault:FilterComps e\n");
  }

  int start(DomainMap* domains) {
    return certmapglue_init(root.path().c_str(), domains, pool.get(), "EXAMPLE.com", nullptr);
  }

  std::shared_ptr<CERTCertificate> certificate(const std::string& mail) const {
    return authority.issue({{"E", mail, StringType::kIa5}}).decode();
  }

  std::optional<std::string> user_id(const std::string& mail) const {
    return take_string(cert_to_userid(certificate(mail).get()));
  }

  std::string log() const {
    hvlog_flush(nullptr);
    return read_file(instance.directory().path("test"));
  }

  UserDirectory directory;
  Instance instance{{{"local.ugldapbasedn", UserDirectory::kSuffix}}};
  UserDirectory::Pool pool = directory.make_pool();
  Map map{domainMap_init(pool.get(), UserDirectory::kSuffix), domainMap_end};
  CertificateAuthority authority;
  TempDir root;
};

TEST_F(CertmapGlue, GivesEachUserTheIdOfTheirDomain) {
  directory.replace(UserDirectory::kNomadDn, "mail", {"nomad@nowhere"});
  directory.load(directory.user_ldif("a+b+plus.net", "plus.net") + directory.user_ldif("whole", "plus.net"));
  ASSERT_EQ(start(map.get()), LDAPU_SUCCESS);
  EXPECT_EQ(user_id("ann@example.com"), "ann");
  EXPECT_EQ(user_id("nomad@nowhere"), "nomad");
  EXPECT_EQ(user_id("ann@hosted.org"), "ann@hosted.org");
  EXPECT_EQ(user_id("whole@plus.net"), "whole@plus.net");

  directory.replace(directory.user_dn("a+b+plus.net", "plus.net"), "mail", {"ab@plus.net"});
  EXPECT_EQ(user_id("ab@plus.net"), "a+b@plus.net");

  EXPECT_EQ(user_id("nobody@example.com"), std::nullopt);
  EXPECT_THAT(log(), HasSubstr("General Information: could not find user for SSL cert: "
                               "Certificate couldn't be mapped to an ldap entry\n"));

  certmapglue_exit();
  EXPECT_EQ(user_id("ann@example.com"), std::nullopt);
}

// Looked up as a login, "dan@plus.net" finds the entry dan+plus.net: that is the one user of the id.
TEST_F(CertmapGlue, GivesNoEntryTheIdOfAnotherUser) {
  const auto entry = [](const std::string& dn, const std::string& uid_lines, const std::string& mail) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\n" + uid_lines + "\nmail: " + mail +
           "\n\n";
  };
  const std::string plus = directory.base_dn("plus.net");
  directory.load(
      directory.domain_ldif("nulsep.org", "mailDomainUidSeparator:: KwA=\n") +
      entry("cn=evil," + plus, "uid: dan+evil", "evil@plus.net") +
      entry("cn=bare," + plus, "uid: dan", "bare@plus.net") +
      entry("cn=full," + plus, "uid: dan+plus.net", "full@plus.net") +
      entry("cn=mal," + directory.base_dn("example.com"), "uid: bob\nuid: mal", "mal@example.com") +
      entry("cn=nul," + directory.base_dn("nulsep.org"), "uid: bob+nulsep.org", "nul@nulsep.org"));
  ASSERT_EQ(start(map.get()), LDAPU_SUCCESS);
  EXPECT_EQ(user_id("full@plus.net"), "dan@plus.net");
  for (const char* mail : {"evil@plus.net", "bare@plus.net", "mal@example.com", "nul@nulsep.org"}) {
    EXPECT_EQ(user_id(mail), std::nullopt) << mail;
  }
}

TEST_F(CertmapGlue, GivesNoIdForAUidThatCannotBeTheEntrysAlone) {
  const auto entry = [](const std::string& dn, const std::string& uid, const std::string& mail) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\nuid: " + uid + "\nmail: " + mail +
           "\n\n";
  };
  // Bare, the first would be the id of carl in hosted.org.
  const auto encoded = [](const std::string& dn, const std::string& uid, const std::string& mail) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\ncn: x\nsn: x\nuid:: " + uid + "\nmail: " + mail +
           "\n\n";
  };
  // Read without verifypass_init(), which would otherwise take the separators from the configuration.
  instance.set({{"service.loginseparator", "@%"}});
  directory.load(
      entry("cn=percent," + directory.base_dn("example.com"), "carl%hosted.org", "percent@example.com") +
      encoded("cn=tab," + directory.base_dn("hosted.org"), "eAlmb3JnZWQ=", "tab@hosted.org") +
      encoded("cn=escape," + directory.base_dn("hosted.org"), "eBtbMzFtcmVk", "escape@hosted.org") +
      encoded("cn=delete," + directory.base_dn("hosted.org"), "eH9kZWw=", "delete@hosted.org") +
      encoded("cn=trailing," + directory.base_dn("example.com"), "Y2FybCA=", "trailing@example.com") +
      entry("cn=at," + directory.base_dn("example.com"), "carl@hosted.org", "at@example.com") +
      entry("cn=long," + directory.base_dn("hosted.org"), std::string(200, 'l'), "long@hosted.org") +
      entry("cn=at," + directory.base_dn("hosted.org"), "carl@hosted.org", "at@hosted.org"));
  ASSERT_EQ(start(map.get()), LDAPU_SUCCESS);
  for (const char* mail : {"at@example.com", "long@hosted.org", "percent@example.com", "tab@hosted.org",
                           "escape@hosted.org", "delete@hosted.org", "trailing@example.com"}) {
    EXPECT_EQ(user_id(mail), std::nullopt) << mail;
  }
  EXPECT_EQ(user_id("at@hosted.org"), "carl@hosted.org@hosted.org");
  EXPECT_THAT(log(), HasSubstr("could not find user for SSL cert: "));
}

TEST_F(CertmapGlue, GivesTheUidWithoutHostedDomainsButNothingWithoutABase) {
  ASSERT_EQ(start(nullptr), LDAPU_SUCCESS);
  EXPECT_EQ(user_id("carl@hosted.org"), "carl");

  const Instance without_base;
  EXPECT_EQ(user_id("carl@hosted.org"), std::nullopt);
  EXPECT_THAT(log(), HasSubstr("General Debug: Cannot get basedn\n"));
}

TEST_F(CertmapGlue, NeverGivesAHostedUserTheBareUidWhenTheDomainCannotBeRead) {
  const ReservedPort closed;
  LdPoolCtx* unreachable;
  ASSERT_EQ(LdPoolCtx_New(nullptr, nullptr, Slapd::kHost, "", nullptr, closed.number(), 0, 1, LDPOOL_DEFAULT,
                          LDPOOL_DEFAULT, LDPOOL_DEFAULT, LDAP_DEREF_NEVER, LDAP_VERSION3, 0, &unreachable),
            LDAP_SUCCESS);
  const UserDirectory::Pool owner(unreachable, LdPoolCtx_Delete);
  const Map failing(domainMap_init(unreachable, UserDirectory::kSuffix), domainMap_end);
  ASSERT_EQ(start(failing.get()), LDAPU_SUCCESS);
  EXPECT_EQ(user_id("ann@hosted.org"), std::nullopt);
  EXPECT_THAT(log(), HasSubstr("could not find user for SSL cert: Can't contact LDAP server\n"));
}

TEST_F(CertmapGlue, MapsOnManyThreadsAtOnce) {
  ASSERT_EQ(start(map.get()), LDAPU_SUCCESS);
  const auto cert = certificate("ann@hosted.org");
  std::vector<std::jthread> threads(8);
  for (std::jthread& thread : threads) {
    thread = std::jthread([&cert] {
      for (int i = 0; i < 25; ++i) EXPECT_EQ(take_string(cert_to_userid(cert.get())), "ann@hosted.org");
    });
  }
}

TEST(CertmapGlueStartUp, HappensOnceAndAFailureIsFinal) {
  EXPECT_DEATH(cert_to_userid(nullptr), "certmapglue_inited");

  StderrCapture capture;
  EXPECT_EQ(certmapglue_init("/nonexistent", nullptr, nullptr, "", nullptr), LDAPU_ERR_CANNOT_OPEN_FILE);
  EXPECT_THAT(
      capture.take(),
      HasSubstr("General Critical: cannot initialize cert mapping library: cannot open the config file\n"));
  EXPECT_EQ(cert_to_userid(nullptr), nullptr);
  EXPECT_DEATH(certmapglue_init("/nonexistent", nullptr, nullptr, "", nullptr), "!certmapglue_inited");
}

}  // namespace
}  // namespace drovane::test
