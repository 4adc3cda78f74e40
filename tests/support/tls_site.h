#pragma once

#include "support/certificates.h"
#include "support/instance.h"

namespace drovane::test {

// What the service "imap" needs to offer TLS: an authority, and a database with the RSA certificate
// "Server-Cert" from it. The database trusts nobody yet.
struct TlsSite {
  TlsSite() {
    database.add_with_key(authority.issue({{"CN", "localhost"}}, KeyAlgorithm::kRsa), "Server-Cert");
  }

  // Options that work, with `changes` on top.
  Options options(Options changes = {}) const {
    changes.insert({
        {"encryption.rsa.hvsslactivation", "on"},
        {"encryption.rsa.hvssltoken", "internal"},
        {"encryption.rsa.hvsslpersonalityssl", "Server-Cert"},
        {"service.imap.ssl.usessl", "on"},
        {"service.imap.ssl.cachedir", files.path()},
        {"service.imap.ssl.certdb.path", database.path()},
        {"service.imap.ssl.certdb.password", database.password()},
        {"service.imap.ssl.ssl3.ciphers", "rsa_3des_sha"},
    });
    return changes;
  }

  CertificateAuthority authority;
  NssDatabase database;
  TempDir files;
  std::string authority_file = files.write("authority.pem", authority.certificate().pem);
};

}  // namespace drovane::test
