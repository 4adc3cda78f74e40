/*
 * Issues X.509 certificates and sets up NSS databases for tests. certify() assembles the DER piece
 * by piece with der(), takes the public key from the subject's key PEM, signs the body with the
 * authority's key file through openssl and returns DER, PEM and key together. The authority
 * certifies itself first, then its issue methods add the names of the loopback host. NssDatabase
 * gets certificates in through certutil and pk12util; only decode() calls the NSS library.
 */
#include "support/certificates.h"

#include <cert.h>
#include <nss.h>

#include <array>
#include <climits>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>

#include "support/child_process.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;

// The DER is written here because no tool accepts every subject: NULs, overlong values, none at all.
enum Tag : unsigned char {
  kBoolean = 0x01,
  kInteger = 0x02,
  kBitString = 0x03,
  kOctetString = 0x04,
  kObjectId = 0x06,
  kUtcTime = 0x17,
  kGeneralizedTime = 0x18,
  kSequence = 0x30,
  kSet = 0x31,
  kDnsName = 0x82,
  kIpAddress = 0x87,
  kVersion = 0xa0,
  kExtensions = 0xa3,
};

// Content below 128 bytes gets one length byte. Longer content gets 0x80 plus the number of length
// bytes, then these, highest first: 300 bytes give 82 01 2c. The loop also runs once for empty
// content, which needs a zero length byte.
std::string der(unsigned char tag, const std::string& content) {
  constexpr size_t kLongForm = 0x80;
  std::string length;
  for (size_t rest = content.size(); rest > 0 || length.empty(); rest >>= CHAR_BIT) {
    length.insert(length.begin(), static_cast<char>(rest));
  }
  if (content.size() >= kLongForm)
    length.insert(length.begin(), static_cast<char>(kLongForm | length.size()));
  return static_cast<char>(tag) + length + content;
}

std::string encode_attribute(const NameAttribute& attribute) {
  static const std::map<std::string, std::string> object_ids = {
      {"CN", "\x55\x04\x03"},
      {"C", "\x55\x04\x06"},
      {"L", "\x55\x04\x07"},
      {"ST", "\x55\x04\x08"},
      {"O", "\x55\x04\x0a"},
      {"OU", "\x55\x04\x0b"},
      {"title", "\x55\x04\x0c"},
      {"dnQualifier", "\x55\x04\x2e"},
      {"E", "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x01"},
      {"UID", "\x09\x92\x26\x89\x93\xf2\x2c\x64\x01\x01"},
      {"MAIL", "\x09\x92\x26\x89\x93\xf2\x2c\x64\x01\x03"},
      {"DC", "\x09\x92\x26\x89\x93\xf2\x2c\x64\x01\x19"},
      {kPrivateType, "\x2b\x06\x01\x04\x01\x81\xfd\x59\x01"},
  };
  return der(kSequence, der(kObjectId, object_ids.at(attribute.type)) +
                            der(static_cast<unsigned char>(attribute.string_type), attribute.value));
}

std::string encode_name(const Name& name) {
  std::vector<std::string> rdns;
  for (const NameAttribute& attribute : name) {
    // An attribute opens a new RDN unless it joins the previous one; the first opens one
    // regardless. An empty name ends up as an empty sequence.
    if (rdns.empty() || !attribute.joins_previous) rdns.emplace_back();
    rdns.back() += encode_attribute(attribute);
  }
  std::string encoded;
  for (const std::string& rdn : rdns) encoded += der(kSet, rdn);
  return der(kSequence, encoded);
}

std::string authority_extension() {
  const std::string basic_constraints = der(kObjectId, "\x55\x1d\x13");
  const std::string yes = der(kBoolean, "\xff");
  // The first yes marks the extension critical, the second says that the subject is an authority.
  return der(kSequence, basic_constraints + yes + der(kOctetString, der(kSequence, yes)));
}

std::string loopback_names_extension() {
  const std::string subject_alt_name = der(kObjectId, "\x55\x1d\x11");
  // The s suffix keeps the zero bytes of the loopback address; a plain literal would end after the
  // first byte.
  const std::string names = der(kDnsName, "localhost") + der(kIpAddress, "\x7f\0\0\x01"s);
  return der(kSequence, subject_alt_name + der(kOctetString, der(kSequence, names)));
}

// NSS refuses two certificates with the same issuer and serial number.
std::string random_serial_number() {
  std::random_device random;
  // The digits serve as the integer's bytes. A digit's top bit is clear, so the number is
  // positive, and two values of at most ten digits fit the 20 bytes allowed for a serial number.
  return der(kInteger, std::to_string(random()) + std::to_string(random()));
}

std::string generate_key(KeyAlgorithm type) {
  // run_checked() returns stderr with stdout, so progress output would get into the key without
  // -quiet.
  if (type == KeyAlgorithm::kRsa) return run_checked({"openssl", "genpkey", "-quiet", "-algorithm", "RSA"});
  return run_checked({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "group:P-256"});
}

}  // namespace

std::shared_ptr<CERTCertificate> IssuedCertificate::decode() const {
  if (!NSS_IsInitialized() && NSS_NoDB_Init(nullptr) != SECSuccess)
    throw std::runtime_error("cannot start NSS");
  std::vector<unsigned char> bytes(der.begin(), der.end());
  SECItem item{siDERCertBuffer, bytes.data(), static_cast<unsigned>(bytes.size())};
  // PR_TRUE makes NSS copy the DER, since bytes is gone when this returns.
  CERTCertificate* decoded =
      CERT_NewTempCertificate(CERT_GetDefaultCertDB(), &item, nullptr, PR_FALSE, PR_TRUE);
  if (!decoded) throw std::runtime_error("NSS cannot decode the certificate");
  return {decoded, CERT_DestroyCertificate};
}

CertificateAuthority::CertificateAuthority(Name name) : name_(std::move(name)) {
  const std::string key_pem = generate_key(KeyAlgorithm::kElliptic);
  // certify() signs with this file, so it has to exist before the first certificate. Subject and
  // issuer are both name_, which makes that one self-signed.
  directory_.write("key.pem", key_pem);
  certificate_ = certify(name_, key_pem, authority_extension());
}

IssuedCertificate CertificateAuthority::issue(const Name& subject, KeyAlgorithm algorithm) const {
  return certify(subject, generate_key(algorithm), loopback_names_extension());
}

IssuedCertificate CertificateAuthority::issue_until(const Name& subject,
                                                    std::chrono::system_clock::time_point end) const {
  const std::time_t last = std::chrono::system_clock::to_time_t(end);
  std::tm parts{};
  gmtime_r(&last, &parts);
  std::array<char, 16> until{};
  // UTCTime has two digits for the year and stands for 1950 to 2049, so end must lie before 2050.
  // The 13 characters and the null fit the array.
  std::strftime(until.data(), until.size(), "%y%m%d%H%M%SZ", &parts);
  return certify(subject, generate_key(KeyAlgorithm::kElliptic), loopback_names_extension(),
                 der(kSequence, der(kUtcTime, "000101000000Z") + der(kUtcTime, until.data())));
}

IssuedCertificate CertificateAuthority::certify(const Name& subject, std::string key_pem,
                                                const std::string& extensions,
                                                const std::string& validity) const {
  const std::string version_3 = der(kVersion, der(kInteger, "\x02"));
  // Named in the body and again beside the signature, and the two must agree. It fits any subject
  // key, as the authority's own key is elliptic.
  const std::string ecdsa_with_sha256 = der(kSequence, der(kObjectId, "\x2a\x86\x48\xce\x3d\x04\x03\x02"));
  // 2099 needs GeneralizedTime, because UTCTime stops at 2049.
  const std::string valid =
      validity.empty()
          ? der(kSequence, der(kUtcTime, "000101000000Z") + der(kGeneralizedTime, "20991231235959Z"))
          : validity;
  const std::string public_key = run_checked({"openssl", "pkey", "-pubout", "-outform", "DER"}, key_pem);
  const std::string body =
      der(kSequence, version_3 + random_serial_number() + ecdsa_with_sha256 + encode_name(name_) + valid +
                         encode_name(subject) + public_key + der(kExtensions, der(kSequence, extensions)));
  const std::string signature =
      run_checked({"openssl", "dgst", "-sha256", "-sign", directory_.path("key.pem")}, body);

  // A bit string starts with its number of unused bits, here zero.
  const std::string encoded = der(kSequence, body + ecdsa_with_sha256 + der(kBitString, '\0' + signature));
  const std::string base64 = run_checked({"base64", "--wrap=64"}, encoded);
  return {encoded, "-----BEGIN CERTIFICATE-----\n" + base64 + "-----END CERTIFICATE-----\n",
          std::move(key_pem)};
}

NssDatabase::NssDatabase(std::string password)
    : password_(std::move(password)), password_file_(scratch_.write("password", password_ + "\n")) {
  run_checked({"certutil", "-N", "-d", path(), "-f", password_file_});
}

void NssDatabase::trust(const CertificateAuthority& authority, const std::string& nickname) const {
  add(authority.certificate(), nickname, "CT,,");
}

// certutil -A takes no private key, so key and certificate travel in a PKCS #12 file, whose
// password has to be the same on both sides. The nickname travels in it too.
void NssDatabase::add_with_key(const IssuedCertificate& certificate, const std::string& nickname) const {
  const std::string bundle = scratch_.path("bundle.p12");
  run_checked({"openssl", "pkcs12", "-export", "-in",
               scratch_.write("bundle.pem", certificate.key_pem + certificate.pem), "-name", nickname,
               "-iter", "1", "-passout", "pass:transit", "-out", bundle});
  run_checked({"pk12util", "-i", bundle, "-W", "transit", "-d", path(), "-k", password_file_});
}

void NssDatabase::add_without_key(const IssuedCertificate& certificate, const std::string& nickname) const {
  add(certificate, nickname, ",,");
}

void NssDatabase::add(const IssuedCertificate& certificate, const std::string& nickname,
                      const std::string& trust) const {
  run_checked({"certutil", "-A", "-a", "-n", nickname, "-t", trust, "-d", path(), "-f", password_file_},
              certificate.pem);
}

}  // namespace drovane::test
