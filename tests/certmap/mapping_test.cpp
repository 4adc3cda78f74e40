/*
 * Maps certificates to directory entries through the loaded rules, once by calling the built-in
 * map function alone and otherwise against a running slapd. A typical test loads entries and a
 * rule text, issues a certificate and compares one string: the uid that was found, or the returned
 * code in decimal when there is none. Loaded rules are shared state that stays in force for later
 * calls, so a test has to load its rules before it maps. An entry is reached by a DN, by a filter
 * or by an attribute that holds the whole subject, and several tests send one certificate down
 * more than one of these ways.
 */
#include <gmock/gmock.h>

#include "certmap/fixtures.h"
#include "support/child_process.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

// Alone, it gives a default record without properties. Tests also put it after an issuer's block,
// so that certificates from other authorities meet a record that does not ask for verification.
constexpr char kDefaultBlock[] = "certmap default default\n";

// The default record, with one property for each line.
std::string default_rules(const Strings& properties) {
  // {"DNComps", "FilterComps cn"} adds the lines "default:DNComps" and "default:FilterComps cn". A
  // bare name is a property with an empty value, which is not the same as leaving it out: without
  // DNComps the whole subject serves as the DN, with an empty one there is no DN.
  std::string text = kDefaultBlock;
  for (const std::string& property : properties) text += "default:" + property + "\n";
  return text;
}

TEST(MapStep, BuildsTheDnAndTheFilterThatTheRecordAsksFor) {
  const auto cert = CertificateAuthority()
                        .issue({{"C", "CH"},
                                {"O", "A, B"},
                                {"OU", "Eng"},
                                {"title", "Dr"},
                                {"E", "ann@example.com"},
                                {"CN", "Ann (*)"}})
                        .decode();
  // Expected texts read DN, bar, filter, then the code if it is not 0. Components follow the
  // subject from its last attribute to its first, not the order in the property: "c, ou =
  // department" gives "department=Eng, C=CH". E is printed as MAIL and answers to both names, but
  // a rule for e beats one for mail, and of two rules for mail the later wins. The last case keeps
  // its DN although the filter fails with -185.
  const std::pair<Strings, std::string> cases[] = {
      {{}, "CN=Ann (*), MAIL=ann@example.com, OU=Eng, O=\"A, B\", C=CH|"},
      {{"DNComps c, ou = department", "FilterComps cn"}, R"(department=Eng, C=CH|CN=Ann \28\2a\29)"},
      {{"DNComps", "FilterComps ou mail"}, "|(& (MAIL=ann@example.com) (OU=Eng))"},
      {{"DNComps", "FilterComps mail=first e=exact mail=last"}, "|exact=ann@example.com"},
      {{"DNComps", "FilterComps mail=first mail=last"}, "|last=ann@example.com"},
      {{"DNComps uid"}, "|-185"},
      {{"DNComps c", "FilterComps title=t"}, "C=CH|-185"},
  };
  for (const auto& [properties, expected] : cases) {
    ASSERT_EQ(load_rules(default_rules(properties)), LDAPU_SUCCESS);
    // The null issuer selects the default record, the one that default_rules has just filled.
    ldapu_certinfo* record;
    ldapu_issuer_certinfo(nullptr, &record);
    char* dn;
    char* filter;
    // Neither pointer is set beforehand and both are read whatever the code, so the function has
    // to store a string or null in each of them on failure too.
    const int code = ldapu_cert_mapfn_default(cert.get(), nullptr, record, &dn, &filter);
    EXPECT_EQ(take_string(dn).value_or("") + "|" + take_string(filter).value_or("") +
                  (code ? std::to_string(code) : ""),
              expected);
  }
}

// Certificates from the member authority share one issuer, so one issuer rule covers them. Tests
// that need a second issuer build their own CertificateAuthority.
class Mapping : public DirectoryTest {
 protected:
  // Attributes go in from the root down, so named("Ann") has the subject CN=Ann, DC=example,
  // DC=com, which read as a DN is that of the entry person("cn=Ann", ...) creates. Two calls with
  // one name give two different certificates.
  IssuedCertificate named(const std::string& common_name) const {
    return authority.issue({{"DC", "com"}, {"DC", "example"}, {"CN", common_name}});
  }

  // The uid, or the code.
  std::string map(const IssuedCertificate& certificate, const char* base = kBase) {
    // Both outputs start unset, so the mapping must write them even when it fails.
    LDAPMessage* result;
    char* uid;
    const int code = ldapu_cert_to_user(certificate.decode().get(), ld, base, &result, &uid);
    // A result must come back exactly when the code is success. After a failure it is null, and
    // the release below is still called with it.
    EXPECT_EQ(result != nullptr, code == LDAPU_SUCCESS);
    ldapu_msgfree(ld, result);
    return take_string(uid).value_or(std::to_string(code));
  }

  // Replaces the rules with a default record of these properties, and they stay loaded for later
  // calls of the other overload. The check is an EXPECT because the ASSERT macros work only in
  // functions that return void.
  std::string map(const Strings& properties, const IssuedCertificate& certificate, const char* base = kBase) {
    EXPECT_EQ(load_rules(default_rules(properties)), LDAPU_SUCCESS);
    return map(certificate, base);
  }

  // Gives an LDIF line that makes an entry hold this certificate. The ":<" form takes the value
  // from a file, so the file must still exist when slapd loads the entry.
  std::string holds(const IssuedCertificate& certificate) {
    return "userCertificate;binary:< file://" + files.write(std::to_string(++file_count), certificate.der) +
           "\n";
  }

  CertificateAuthority authority;
  TempDir files;
  // Raised before use, so the files are named 1, 2 and so on, and a second certificate in a test
  // does not overwrite the first.
  int file_count = 0;
};

// The same certificate gets three answers. The issuer's record searches for mail=Ann and finds
// "other"; without that record, the default's DNComps dc names only dc=example,dc=com, which
// yields no uid; with no rules at all, the whole subject is the DN of cn=Ann.
TEST_F(Mapping, GoesByTheIssuersRecordThenTheDefaultThenTheWholeSubject) {
  slapd.load(person("cn=Ann", "ann") + person("cn=Other", "other", "mail: Ann\n"));
  const IssuedCertificate ann = named("Ann");
  // The issuer is written in small letters and with a blank after the comma, and must still match.
  const std::string by_mail = "certmap ca cn=example ca, o=example\nca:DNComps\nca:FilterComps cn=mail\n";
  ASSERT_EQ(load_rules(by_mail + default_rules({"DNComps dc"})), LDAPU_SUCCESS);
  EXPECT_EQ(map(ann), "other");
  EXPECT_EQ(map({"DNComps dc"}, ann), "-196");
  ASSERT_EQ(load_rules(""), LDAPU_SUCCESS);
  EXPECT_EQ(map(ann), "ann");
}

TEST_F(Mapping, FindsTheEntryByDnByFilterOrBySubjectAttribute) {
  slapd.load(person("cn=Ann", "ann") + person("uid=bob", "bob", "cn: Bob\nmail: bob@example.com\n") +
             person("uid=cy", "cy", "seeAlso: cn=Cy,dc=example,dc=com\n"));
  const IssuedCertificate ann = named("Ann");
  const IssuedCertificate bob =
      authority.issue({{"DC", "com"}, {"DC", "example"}, {"E", "bob@example.com"}, {"CN", "Bob"}});

  // The counter shows that a mapping by DN costs one search and no more.
  const int before = searches();
  EXPECT_EQ(map({"DNComps cn dc"}, ann), "ann");
  EXPECT_EQ(searches(), before + 1);
  EXPECT_EQ(map({"DNComps", "FilterComps cn e"}, bob), "bob");
  // The DN from the certificate becomes the base of the filter search, so the caller's base is not
  // used.
  EXPECT_EQ(map({"DNComps dc", "FilterComps e"}, bob, "o=unused"), "bob");
  EXPECT_EQ(map({"CmapLdapAttr seeAlso"}, named("Cy")), "cy");
  // No entry has Ann's subject in seeAlso, so the mapping goes on to the DN, which is the whole
  // subject since DNComps is absent. The next check empties DNComps, and nothing is left to try.
  EXPECT_EQ(map({"CmapLdapAttr seeAlso"}, ann), "ann");

  EXPECT_EQ(map({"CmapLdapAttr seeAlso", "DNComps"}, ann), "-185");
  EXPECT_EQ(map({"DNComps", "FilterComps cn=mail"}, ann), "-185");
  // Bob's entry is named by uid, so the DN cn=Bob,dc=example,dc=com does not exist. Positive
  // numbers are plain LDAP result codes: 32 is noSuchObject and 81 below is a server that cannot
  // be reached.
  EXPECT_EQ(map({"DNComps cn dc", "FilterComps e"}, bob), "32");
  EXPECT_EQ(map({"DNComps", "FilterComps e"}, bob, "o=missing"), "-204");
  EXPECT_EQ(map({"CmapLdapAttr seeAlso", "VerifyCert on"}, authority.issue({})), "-193");
  // Has to stay last, as no later mapping in this test could reach the server.
  slapd.stop();
  EXPECT_EQ(map({"DNComps", "FilterComps cn"}, ann), "81");
}

TEST_F(Mapping, VerificationPicksTheHolderAndRefusesALookAlike) {
  const IssuedCertificate ann = named("Ann");
  const IssuedCertificate look_alike = named("Ann");
  // Two entries answer to cn=Ann, and only one holds a certificate of that name. Its first value
  // is another certificate, so the comparison must not give up at a value that differs.
  slapd.load(person("uid=namesake", "namesake", "cn: Ann\n") +
             person("cn=Ann", "ann", holds(named("Expired")) + holds(ann)) + person("cn=Bob", "bob"));
  const Strings by_name = {"DNComps", "FilterComps cn", "VerifyCert ON"};
  EXPECT_EQ(map(by_name, ann), "ann");
  EXPECT_EQ(map(by_name, look_alike), "-194");
  // Without verification nothing decides between the two entries, and the mapping refuses rather
  // than take one of them.
  EXPECT_EQ(map({"DNComps", "FilterComps cn"}, ann), "-194");
  EXPECT_EQ(map({"VerifyCert on"}, ann), "ann");
  // By DN there is one candidate, so the codes tell the reasons apart: -189 when the entry holds
  // certificates but not this one, -190 when it holds none.
  EXPECT_EQ(map({"VerifyCert on"}, look_alike), "-189");
  EXPECT_EQ(map({"VerifyCert on"}, named("Bob")), "-190");
}

TEST_F(Mapping, NoSubjectCanPassForAnother) {
  // These entries lie where a badly escaped name would land. "sub,cn=ann" put raw into a DN names
  // cn=sub,cn=ann, and "ann" followed by a NUL written as bare digits becomes ann00.
  slapd.load(person("cn=ann", "ann", "seeAlso: cn=ann,dc=example,dc=com\n") +
             person("cn=ann00", "ann00", "seeAlso: cn=ann00,dc=example,dc=com\n") +
             person("cn=sub,cn=ann", "sub") + person("cn=a*(b)", "star") +
             person("cn=x\\, y\\+\\\"z\\\\", "comma"));
  // The first two sets use the whole subject as the DN, without and with a default record; the
  // third puts the name into a filter, the fourth compares the whole subject with seeAlso.
  const std::string rule_sets[] = {"", kDefaultBlock, default_rules({"DNComps", "FilterComps cn"}),
                                   default_rules({"DNComps", "CmapLdapAttr seeAlso"})};
  for (const std::string& name :
       {"*"s, "an*"s, "ann)(uid=ann"s, "sub,cn=ann"s, "sub\",cn=\"ann"s, "\\61nn"s, "#0c03616e6e"s,
        "ann\0evil"s, "ann\0"s, "ann\0 "s, std::string(2000, 'a')}) {
    // The names with a NUL carry the s suffix, since a plain literal would end at the NUL and turn
    // into a harmless "ann".
    const IssuedCertificate certificate = named(name);
    for (const std::string& rules : rule_sets) {
      ASSERT_EQ(load_rules(rules), LDAPU_SUCCESS);
      // No uid in this directory is a number, so a text of digits is a code and means that no
      // entry was found.
      EXPECT_THAT(map(certificate), testing::MatchesRegex("-?[0-9]+")) << name << " under " << rules;
    }
  }
  // Odd names must still find their own entries; otherwise a mapping that refused everything would
  // pass the loop above.
  EXPECT_EQ(map({"DNComps", "FilterComps cn"}, named("a*(b)")), "star");
  EXPECT_EQ(map({"DNComps cn dc"}, named("x, y+\"z\\")), "comma");
}

TEST_F(Mapping, ReadsAWideStringAsItsCharactersAndNotAsItsBytes) {
  slapd.load(person("cn=anna", "anna") + person("cn=Bo", "bo"));
  // A BMPString has two bytes for a character, a UniversalString four. The entry anna is the trap:
  // its four letters are U+616E and U+6E61 in the first type, and 0x616E6E61 in the second, far
  // above the limit of 0x10FFFF. A NUL character after "Bo" must not be dropped either, or bo
  // would be found.
  const std::tuple<StringType, std::string, std::string> cases[] = {
      {StringType::kBmp, "\0B\0o"s, "bo"},
      {StringType::kUniversal, "\0\0\0B\0\0\0o"s, "bo"},
      {StringType::kBmp, "anna", "-185"},  // two Chinese characters
      {StringType::kBmp, "\0B\0o\0\0"s, "-185"},
      {StringType::kUniversal, "anna", "-1"},  // no character at all
  };
  for (const auto& [type, bytes, expected] : cases) {
    EXPECT_EQ(map({"DNComps", "FilterComps cn"}, authority.issue({{"CN", bytes, type}})), expected) << bytes;
  }
}

// Self-signed by openssl, which turns a subject's bytes above 127 into a TeletexString with its default mask.
IssuedCertificate made_by_openssl(const std::string& subject) {
  // Deleted on return together with the key, which nobody needs afterwards.
  const TempDir directory;
  // req wants a section for the name even though -subj supplies the subject, so an empty one is
  // given.
  const std::string config =
      directory.write("openssl.cnf", "[req]\nstring_mask = default\ndistinguished_name = dn\n[dn]\n");
  // With no -out the certificate is printed as PEM, and the second run turns that text into DER.
  // -nodes leaves the key without a passphrase, so openssl does not stop to ask for one.
  const std::string pem = run_checked({"openssl", "req", "-x509", "-new", "-config", config, "-subj", subject,
                                       "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                       "-keyout", directory.path("key.pem"), "-days", "1"});
  return {run_checked({"openssl", "x509", "-outform", "DER"}, pem), pem, ""};
}

TEST_F(Mapping, ReadsEachStringTypeAsNssDoesInEveryPath) {
  // NSS reads a TeletexString as Latin-1, and cannot read a VisibleString at all.
  const auto entry = [](const std::string& name, const std::string& uid) {
    return person("cn=" + name, uid, "seeAlso: cn=" + name + "," + kBase + "\n");
  };
  // The bytes C3 A4 are one letter in UTF-8 but two in Latin-1, and those two written as UTF-8 are
  // C3 83 C2 A4. So a TeletexString with C3 A4 must find "latin", while one with the single byte
  // E4 is the same letter as C3 A4 in UTF-8 and must find "utf8".
  slapd.load(entry("\xc3\x83\xc2\xa4nn", "latin") + entry("\xc3\xa4nn", "utf8") + entry("ann", "ann"));
  const auto issued = [this](const std::string& bytes, StringType type) {
    return authority.issue(
        {{"DC", "com", StringType::kIa5}, {"DC", "example", StringType::kIa5}, {"CN", bytes, type}});
  };
  const std::pair<IssuedCertificate, std::string> cases[] = {
      {made_by_openssl("/DC=com/DC=example/CN=\xc3\xa4nn"), "latin"},
      {issued("\xc3\xa4nn", StringType::kTeletex), "latin"},
      {issued("\xe4nn", StringType::kTeletex), "utf8"},
      {issued("\xc3\xa4nn", StringType::kUtf8), "utf8"},
      {issued("ann", StringType::kVisible), "-"},
      {issued("ann", StringType::kPrintable), "ann"},
  };
  // The whole subject, a DN built from components, a filter and seeAlso must agree on the reading;
  // if they did not, one certificate could belong to different entries under different rules.
  const std::string rule_sets[] = {"", default_rules({"DNComps cn dc"}),
                                   default_rules({"DNComps", "FilterComps cn"}),
                                   default_rules({"DNComps", "CmapLdapAttr seeAlso"})};
  for (const auto& [certificate, expected] : cases) {
    for (const std::string& rules : rule_sets) {
      ASSERT_EQ(load_rules(rules), LDAPU_SUCCESS);
      const std::string uid = map(certificate);
      // Which code comes back may depend on the rules, so only the absence of a uid is checked.
      if (expected == "-") {
        EXPECT_THAT(uid, testing::MatchesRegex("-?[0-9]+")) << certificate.pem << " under " << rules;
      } else {
        EXPECT_EQ(uid, expected) << certificate.pem << " under " << rules;
      }
    }
  }
}

TEST_F(Mapping, LeavesOutAnAttributeThatNssDoesNotKnow) {
  slapd.load(person("cn=Ann", "ann"));
  const auto cert = authority.issue({{"DC", "com"}, {"DC", "example"}, {kPrivateType, "x"}, {"CN", "Ann"}});
  // The private attribute stands between the DCs and the CN, and leaving it out gives the DN of
  // cn=Ann again. A filter that asks only for such an attribute, or for a title the subject lacks,
  // ends in -185.
  EXPECT_EQ(map({"DNComps cn dc"}, cert), "ann");
  EXPECT_EQ(map({"DNComps", "FilterComps cn"}, cert), "ann");
  EXPECT_EQ(map({"DNComps", "FilterComps 1.3.6.1.4.1.32473.1=cn"}, cert), "-185");
  EXPECT_EQ(map({"DNComps", "FilterComps title=cn"}, cert), "-185");
}

TEST_F(Mapping, RefusesASubjectThatNssPrintedCutShort) {
  // NSS prints at most 640 characters of a value, and "..." after them.
  const std::string longest(640, 'a');
  const auto entry = [](const std::string& uid, const std::string& subject) {
    return person("uid=" + uid, uid, "seeAlso: cn=" + subject + "," + kBase + "\n");
  };
  // The entry "cut" holds exactly the shortened text, so a lookup by that text would find it for
  // any longer name with the same first 640 characters.
  slapd.load(entry("cut", longest + "...") + entry("whole", longest));
  const Strings by_subject = {"DNComps", "CmapLdapAttr seeAlso"};
  // 640 characters is the last length that is printed in full, so it must still map.
  EXPECT_EQ(map(by_subject, named(longest)), "whole");
  // One character too many is enough to refuse. The second name has 643, as many as the 640 with
  // "..." behind them, so length alone does not reveal the cut.
  for (const std::string& name : {longest + "a", longest + "bcd"}) {
    EXPECT_EQ(map(by_subject, named(name)), "-184");
    ASSERT_EQ(load_rules(""), LDAPU_SUCCESS);
    EXPECT_EQ(map(named(name)), "-184");
  }
}

TEST_F(Mapping, RefusesAnIssuerThatNssPrintedCutShort) {
  slapd.load(person("cn=Ann", "ann"));
  const Name ann = {{"DC", "com"}, {"DC", "example"}, {"CN", "Ann"}};
  const std::string name(700, 'a');
  // Only the record for the long issuer asks for verification. If the cut name merely failed to
  // match, the default record would apply and return "ann" unverified; -181 stops that.
  ASSERT_EQ(load_rules("certmap long CN=" + name + "\nlong:VerifyCert on\n" + kDefaultBlock), LDAPU_SUCCESS);
  EXPECT_EQ(map(CertificateAuthority({{"CN", name}}).issue(ann)), "-181");
  // A value that NSS cannot read stands in full as the hex of its encoding.
  ASSERT_EQ(load_rules("certmap hex CN=#1A024341\nhex:VerifyCert on\n" + std::string(kDefaultBlock)),
            LDAPU_SUCCESS);
  // Ann's entry holds no certificate, so -190 proves that the issuer's own record, with its
  // VerifyCert, was applied. The tests below use the same sign.
  EXPECT_EQ(map(CertificateAuthority({{"CN", "CA", StringType::kVisible}}).issue(ann)), "-190");
}

TEST_F(Mapping, AppliesTheRuleOfAnIssuerWhoseNameNeedsEscapes) {
  const CertificateAuthority quoted({{"C", "US"}, {"O", "Example, Inc."}, {"CN", " Example CA"}});
  const IssuedCertificate ann = quoted.issue({{"DC", "com"}, {"DC", "example"}, {"CN", "Ann"}});
  slapd.load(person("cn=Ann", "ann") + person("cn=Bob", "bob"));
  // Three spellings of one issuer: backslashes, double quotes, and hex escapes with semicolons
  // between the parts.
  for (const std::string& issuer :
       {R"(CN=\ Example CA, O=Example\, Inc., C=US)"s, R"(cn=" Example CA",o="Example, Inc.",c=US)"s,
        R"(CN=\20Example CA;O=Example\2c Inc.;C=US)"s}) {
    ASSERT_EQ(load_rules("certmap inc " + issuer + "\ninc:VerifyCert on\n" + kDefaultBlock), LDAPU_SUCCESS);
    EXPECT_EQ(map(ann), "-190") << issuer;
    // Bob's certificate comes from the other authority. His entry holds no certificate either, so
    // "bob" shows that the rule did not spread to him.
    EXPECT_EQ(map(named("Bob")), "bob") << issuer;
  }
}

// The reader drops the blanks at the end of a line: a saved file must still give each rule to its own
// authority, and to no other, also one whose name ends in a space beside one whose name ends in a backslash.
TEST_F(Mapping, KeepsEachRuleWithItsAuthorityThroughASave) {
  slapd.load(person("cn=Ann", "ann"));
  const Name ann = {{"DC", "com"}, {"DC", "example"}, {"CN", "Ann"}};
  const IssuedCertificate from_trailing = CertificateAuthority(Name{{"CN", "Trail "}}).issue(ann);
  const IssuedCertificate from_backslash = CertificateAuthority(Name{{"CN", "Trail\\"}}).issue(ann);
  const TempDir directory;
  // All three mean "Trail" and a space. The last one loses its space to the reader and arrives as
  // "Trail\", yet must not be taken for the authority whose name ends in a backslash.
  for (const std::string& issuer : {R"(CN="Trail ")"s, R"(CN=Trail\20)"s, R"(CN=Trail\ )"s}) {
    const std::string path = directory.write(
        "certmap.conf", "# Rules\ncertmap trail " + issuer + "\ntrail:VerifyCert on\n" + kDefaultBlock);
    // The first pass reads the text written above and saves it; the second reads what that save
    // wrote and must give the same answers.
    for (const char* stage : {"loaded", "saved"}) {
      ldapu_list* issuers;
      ldapu_certinfo* default_record;
      ASSERT_EQ(ldapu_certmap_init(path.c_str(), nullptr, &issuers, &default_record), LDAPU_SUCCESS)
          << issuer << " " << stage;
      EXPECT_EQ(map(from_trailing), "-190") << issuer << " " << stage;
      EXPECT_EQ(map(from_backslash), "ann") << issuer << " " << stage;
      ASSERT_EQ(ldapu_certinfo_save(path.c_str(), path.c_str(), (path + ".new").c_str()), LDAPU_SUCCESS);
    }
  }
}

// Unquoted, a leading "#" stands for the hex of an encoding; escaped or quoted, for itself.
TEST_F(Mapping, TellsAnIssuerPrintedAsHexFromOneWhoseNameBeginsWithAHash) {
  slapd.load(person("cn=Ann", "ann"));
  const Name ann = {{"DC", "com"}, {"DC", "example"}, {"CN", "Ann"}};
  // This issuer is printed as #1A024341 because NSS cannot read its VisibleString. The next one
  // really has those nine characters as its name, so the two differ only in how the "#" is
  // written.
  const IssuedCertificate from_hex = CertificateAuthority({{"CN", "CA", StringType::kVisible}}).issue(ann);
  const IssuedCertificate from_hash = CertificateAuthority(Name{{"CN", "#1A024341"}}).issue(ann);
  for (const auto& [issuer, rule_applies_to] : {std::pair{"CN=#1A024341"s, &from_hex},
                                                {R"(CN=\#1A024341)"s, &from_hash},
                                                {R"(CN="#1A024341")"s, &from_hash},
                                                {R"(CN=\231A024341)"s, &from_hash}}) {
    ASSERT_EQ(load_rules("certmap hash " + issuer + "\nhash:VerifyCert on\n" + kDefaultBlock), LDAPU_SUCCESS);
    // Both certificates are tried with each rule: the one it is meant for must be verified and
    // gets -190, the other falls to the default record and gets "ann".
    for (const IssuedCertificate* cert : {&from_hex, &from_hash}) {
      EXPECT_EQ(map(*cert), cert == rule_applies_to ? "-190" : "ann") << issuer << " for " << cert->pem;
    }
  }
}

TEST_F(Mapping, RefusesAUidWithANulInside) {
  // The double colon marks a base64 value, as LDIF cannot carry a NUL in plain text. A C string
  // would end at the NUL and pass off the first part as the uid, so the mapping must refuse.
  slapd.load("dn: cn=Eve,dc=example,dc=com\nobjectClass: inetOrgPerson\nsn: Eve\nuid:: YW5uAGV2ZQ==\n");
  EXPECT_EQ(map(named("Eve")), "-196");
}

TEST_F(Mapping, APluginReplacesTheMapStep) {
  slapd.load(person("cn=Ann", "a1"));
  const std::string host(300, 'h');
  // The plugin accepts the record only if its host property equals the name given as the second
  // argument here; 300 characters also check that a long value arrives whole.
  ASSERT_EQ(load_rules("certmap ca CN=Example CA,O=Example\nca:library " CERTMAP_PLUGIN
                       "\nca:InitFn plugin_init\nca:host " +
                           host,
                       host.c_str()),
            LDAPU_SUCCESS);
  // The plugin searches for uid=a1 and finds cn=Ann. The built-in step would have looked for a DN
  // with cn=a1, which does not exist.
  EXPECT_EQ(map(named("a1")), "a1");
  // Without a common name the plugin's function fails, and its code comes back as the result of
  // the mapping.
  EXPECT_EQ(map(authority.issue({{"O", "Nameless"}})), "-2");
}

TEST_F(Mapping, FetchesExtraAttributesNamedBeforeTheFirstMapping) {
  slapd.load(person("cn=Ann", "ann", "mail: ann@example.com\n"));
  // The list ends with a null pointer. Names are compared without regard to case: UID is already
  // among the fetched attributes and Mail repeats mail, so the log below shows only mail added.
  const char* extra[] = {"UID", "mail", "Mail", nullptr};
  ASSERT_EQ(ldapu_ldapattrs_init(extra), LDAPU_SUCCESS);
  LDAPMessage* result;
  ASSERT_EQ(ldapu_cert_to_ldap_entry(named("Ann").decode().get(), ld, kBase, &result), LDAPU_SUCCESS);
  EXPECT_THAT(slapd.log(), testing::HasSubstr("attr=uid userCertificate;binary mail\n"));

  Strings names;
  BerElement* cursor;
  LDAPMessage* entry = ldapu_first_entry(ld, result);
  // Each name is freed on its own, the cursor after the walk and the message last, since the
  // cursor reads from it. The 0 leaves the message's buffer alone.
  for (char* name = ldapu_first_attribute(ld, entry, &cursor); name;
       name = ldapu_next_attribute(ld, entry, cursor)) {
    names.emplace_back(name);
    ldapu_memfree(ld, name);
  }
  ldapu_ber_free(ld, cursor, 0);
  ldapu_msgfree(ld, result);
  EXPECT_THAT(names, ElementsAre("uid", "mail"));

  // Drops the extra attributes and allows a fresh start. The mapping that follows closes the list
  // again, which is why the same call is then refused.
  ldaputil_exit();
  EXPECT_EQ(map(named("Ann")), "ann");
  EXPECT_EQ(ldapu_ldapattrs_init(extra), LDAPU_ERR_WRONG_ARGUMENTS);
}

}  // namespace
}  // namespace drovane::test
