// Certificates made at run time. Making them leaves NSS alone, which a process can start only once.
#pragma once

#include <certt.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"

namespace drovane::test {

// The values are the ASN.1 tags.
enum class StringType : char {
  kUtf8 = 0x0c,
  kPrintable = 0x13,
  kTeletex = 0x14,
  kIa5 = 0x16,
  kVisible = 0x1a,
  kUniversal = 0x1c,
  kBmp = 0x1e
};

struct NameAttribute {
  // C, ST, L, O, OU, CN, UID, DC, E, MAIL, title, dnQualifier, or kPrivateType, which NSS does not know
  std::string type;
  std::string value;  // any bytes, encoded as they are
  StringType string_type = StringType::kUtf8;
  bool joins_previous = false;  // part of the same RDN as the attribute before it
};

inline constexpr char kPrivateType[] = "1.3.6.1.4.1.32473.1";

// In encoded order, the reverse of a DN's text: {{"O", "Example"}, {"CN", "Ann"}} is "CN=Ann,O=Example".
using Name = std::vector<NameAttribute>;

// An RSA key takes a tenth of a second or more, and only a server needs one.
enum class KeyAlgorithm { kElliptic, kRsa };

struct IssuedCertificate {
  std::string der;
  std::string pem;
  std::string key_pem;

  // The certificate as NSS holds a peer's. Starts NSS without a database unless it is running.
  std::shared_ptr<CERTCertificate> decode() const;
};

class CertificateAuthority {
 public:
  explicit CertificateAuthority(Name name = {{"O", "Example"}, {"CN", "Example CA"}});

  const IssuedCertificate& certificate() const { return certificate_; }

  // Good for a client, and for a server at localhost or 127.0.0.1. Each has a key of its own.
  IssuedCertificate issue(const Name& subject, KeyAlgorithm algorithm = KeyAlgorithm::kElliptic) const;
  // The same, but valid only until a moment in the second before `end`, or in the second after it.
  IssuedCertificate issue_until(const Name& subject, std::chrono::system_clock::time_point end) const;

 private:
  IssuedCertificate certify(const Name& subject, std::string key_pem, const std::string& extensions,
                            const std::string& validity = "") const;

  Name name_;
  TempDir directory_;
  IssuedCertificate certificate_;
};

// A password-protected certificate and key database in a temporary directory.
class NssDatabase {
 public:
  explicit NssDatabase(std::string password = "open sesame");

  const std::string& path() const { return directory_.path(); }
  const std::string& password() const { return password_; }

  // Trusts the authority to vouch for clients and servers.
  void trust(const CertificateAuthority& authority, const std::string& nickname = "Authority") const;

  void add_with_key(const IssuedCertificate& certificate, const std::string& nickname) const;
  void add_without_key(const IssuedCertificate& certificate, const std::string& nickname) const;

 private:
  void add(const IssuedCertificate& certificate, const std::string& nickname, const std::string& trust) const;

  std::string password_;
  TempDir directory_;
  TempDir scratch_;
  std::string password_file_;
};

}  // namespace drovane::test
