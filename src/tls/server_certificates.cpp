#include "tls/server_certificates.h"

#include <keyhi.h>
#include <pk11pub.h>
#include <secoid.h>
#include <ssl.h>

#include "base/immortal.h"
#include "platform/certificate.h"

namespace drovane::tls {
namespace {

using PrivateKey = Handle<SECKEYPrivateKey, SECKEY_DestroyPrivateKey>;

struct Credentials {
  Certificate certificate;
  PrivateKey key;
};

// A key keeps the pointer to the password that it was found with, and NSS follows it whenever the token
// wants another login. The password therefore lasts as long as the process.
void* lasting_password(const ServiceOptions& options) {
  struct DatabasePassword : Secret {};
  Secret& password = immortal<DatabasePassword>();
  password = options.database_password();
  return password.empty() ? nullptr : const_cast<char*>(password.c_str());
}

// NSS understands "token:nickname", but does not know the internal token by its short names.
std::string nickname_of(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return std::string(name);

  const std::string_view token = name.substr(0, colon);
  const bool internal =
      equals_ignoring_case(token, "internal") || equals_ignoring_case(token, "internal (software)");
  return std::string(internal ? name.substr(colon + 1) : name);
}

SSLKEAType key_exchange_of(const CERTCertificate& certificate) {
  switch (SECOID_GetAlgorithmTag(&certificate.subjectPublicKeyInfo.algorithm)) {
    case SEC_OID_PKCS1_RSA_ENCRYPTION:
    case SEC_OID_X500_RSA_ENCRYPTION: return kt_rsa;
    case SEC_OID_X942_DIFFIE_HELMAN_KEY: return kt_dh;
    case SEC_OID_MISSI_KEA_DSS_OLD:
    case SEC_OID_MISSI_DSS_OLD:
    case SEC_OID_MISSI_KEA_DSS:
    case SEC_OID_MISSI_DSS: return kt_fortezza;
    default: return kt_null;
  }
}

std::optional<Credentials> configure_certificate(PRFileDesc* model, const std::string& nickname,
                                                 void* password, const WarningSink& warnings) {
  Certificate certificate(PK11_FindCertFromNickname(nickname.c_str(), password));
  if (!certificate) {
    SVRCORE_warn(warnings, "Didn't find certificate " + nickname);
    return std::nullopt;
  }
  PrivateKey key(PK11_FindKeyByAnyCert(certificate.get(), password));
  if (!key) {
    SVRCORE_warn(warnings, "couldn't find private key");
    return std::nullopt;
  }
  if (SSL_ConfigSecureServer(model, certificate.get(), key.get(), key_exchange_of(*certificate)) !=
      SECSuccess) {
    SVRCORE_warn(warnings, "ConfigSecureServer failed");
    return std::nullopt;
  }
  return Credentials{std::move(certificate), std::move(key)};
}

}  // namespace

bool qvSVRCORE_SSLServerInit(std::span<const char* const> names, const SessionCacheSettings& cache,
                             const WarningSink& warnings, CredentialArrays in_use, PRFileDesc* model,
                             const ServiceOptions& options) {
  void* password = lasting_password(options);
  size_t configured = 0;
  for (const char* name : names) {
    std::optional<Credentials> credentials =
        configure_certificate(model, nickname_of(name), password, warnings);
    if (!credentials) continue;
    if (in_use.certificates) in_use.certificates[configured] = credentials->certificate.release();
    if (in_use.keys) in_use.keys[configured] = credentials->key.release();
    ++configured;
  }
  return configured > 0 && (!cache.directory || make_session_cache(cache, warnings));
}

}  // namespace drovane::tls
