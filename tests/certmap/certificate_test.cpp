#include <drovane/ldapu_cert.h>
#include <gmock/gmock.h>

#include "support/c_results.h"
#include "support/certificates.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;

Strings attribute_values(CERTCertificate* cert, int which, const char* attribute) {
  char** values;
  if (const int code = ldapu_get_cert_ava_val(cert, which, attribute, &values)) return {std::to_string(code)};
  Strings strings = to_strings(values);
  ldapu_free_cert_ava_val(values);
  return strings;
}

TEST(CertificateAccessors, GiveNamesAndEncoding) {
  const IssuedCertificate issued = CertificateAuthority().issue({{"O", "Example"}, {"CN", "Ann"}});
  const auto cert = issued.decode();
  char* dn;
  ASSERT_EQ(ldapu_get_cert_subject_dn(cert.get(), &dn), LDAPU_SUCCESS);
  EXPECT_EQ(take_string(dn), "CN=Ann,O=Example");
  ASSERT_EQ(ldapu_get_cert_issuer_dn(cert.get(), &dn), LDAPU_SUCCESS);
  EXPECT_EQ(take_string(dn), "CN=Example CA,O=Example");

  unsigned char* der;
  unsigned int length;
  ASSERT_EQ(ldapu_get_cert_der(cert.get(), &der, &length), LDAPU_SUCCESS);
  EXPECT_EQ(std::string(der, der + length), issued.der);
  EXPECT_EQ(ldapu_binary_cmp_certs(cert.get(), der, length), LDAPU_SUCCESS);
  EXPECT_EQ(ldapu_binary_cmp_certs(cert.get(), der, length - 1), LDAPU_ERR_CERT_VERIFY_FAILED);
  ldapu_free(der);
}

TEST(CertificateAccessors, GiveEveryValueOfAnAttributeThatFits) {
  Name subject = {{"OU", "a, b"},
                  {"OU", std::string(200, 'm')},
                  {"OU", std::string(1024, 'x')},
                  {"OU", std::string(1023, 'l')},
                  {"OU", "nul\0tail"s},
                  {"OU", "second of its RDN", StringType::kUtf8, true}};
  subject.insert(subject.end(), 40, {"DC", "part"});
  const auto cert = CertificateAuthority().issue(subject).decode();

  EXPECT_THAT(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "Ou"),
              ElementsAre("\"a, b\"", std::string(200, 'm'), std::string(1023, 'l'), "nul\\00tail"));
  EXPECT_EQ(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "dc"), Strings(40, "part"));
  EXPECT_THAT(attribute_values(cert.get(), LDAPU_ISSUER_DN, "cn"), ElementsAre("Example CA"));
  EXPECT_THAT(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "cn"), ElementsAre("-1"));
  EXPECT_THAT(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "title"), ElementsAre("-203"));
  EXPECT_THAT(attribute_values(cert.get(), 2, "ou"), ElementsAre("-203"));
}

TEST(CertificateAccessors, ReadEachStringTypeAsNssDoes) {
  // NSS reads a TeletexString as Latin-1, cannot read a VisibleString, and knows no private attribute.
  const auto cert = CertificateAuthority()
                        .issue({{"OU", "\xc3\xa4nn", StringType::kTeletex},
                                {"OU", "ann", StringType::kVisible},
                                {kPrivateType, "x"},
                                {"CN", "\xe4nn", StringType::kTeletex}})
                        .decode();
  EXPECT_THAT(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "ou"), ElementsAre("\xc3\x83\xc2\xa4nn"));
  EXPECT_THAT(attribute_values(cert.get(), LDAPU_SUBJECT_DN, "cn"), ElementsAre("\xc3\xa4nn"));
  EXPECT_EQ(ldapu_member_certificate_match(cert.get(), "{cn=\xc3\xa4nn, ou=\xc3\x83\xc2\xa4nn"),
            LDAPU_SUCCESS);
  for (const char* description : {"{ou=\xc3\xa4nn", "{ou=ann", "{cn=\xc3\x83\xc2\xa4nn"}) {
    EXPECT_EQ(ldapu_member_certificate_match(cert.get(), description), LDAPU_FAILED) << description;
  }
}

TEST(MemberDescription, FitsWhenTheSubjectHasAllItNames) {
  const auto cert = CertificateAuthority()
                        .issue({{"O", "Smith, Sons & Co"},
                                {"L", "Z\xc3\xbcrich"},
                                {"ST", "North\0West"s},
                                {"OU", "Div"},
                                {"OU", "Sales\0Admin"s},
                                {"OU", "Root", StringType::kBmp},
                                {"OU", "\0E\0n\0g"s, StringType::kBmp},
                                {"title", "Dr"},
                                {"E", "ann@example.com", StringType::kIa5},
                                {"UID", "ann}"},
                                {"CN", "Ann  Lee"}})
                        .decode();
  for (const char* description :
       {"{", "{commonName = ANN   lee, o=\"Smith, Sons & Co\"", "{o=Smith\\, Sons & Co", "{l=Z\xc3\xbcrich",
        "{cn=Bob, cn=Ann Lee", "{ou=Eng, ou=Div", "{mail=ann@example.com+e=ANN@example.com", "{uid=ann}"}) {
    EXPECT_EQ(ldapu_member_certificate_match(cert.get(), description), LDAPU_SUCCESS) << description;
  }
  for (const char* description :
       {"", "cn=Ann Lee", "{ ", "{}", "{cn", "{cn=Ann Lee}", "{cn=Ann Lee, cn=Bob", "{cn=Ann Lee, c=CH",
        "{title=Dr", "{ou=Div, ou=Eng", "{ou=Eng, ou=Eng", "{ou=Sales", "{ou=Root", "{st=North"}) {
    EXPECT_EQ(ldapu_member_certificate_match(cert.get(), description), LDAPU_FAILED) << description;
  }
  EXPECT_EQ(ldapu_member_certificate_match(nullptr, "{"), LDAPU_FAILED);
}

}  // namespace
}  // namespace drovane::test
