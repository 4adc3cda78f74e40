#include <cert.h>
#include <drovane/log.h>
#include <drovane/sslinit.h>
#include <nss.h>
#include <pk11pub.h>
#include <ssl.h>
#include <sslproto.h>

#include <utility>

#include "tls/cipher_suites.h"
#include "tls/pin_object.h"
#include "tls/server_certificates.h"
#include "tls/session_cache.h"

namespace drovane::tls {
namespace {

// The password file, and nicknames that carry a token, know the internal tokens by these names.
constexpr char tokDes[] = "Internal (Software) Database     ";
constexpr char ptokDes[] = "Internal (Software) Token        ";

bool start_nss(const std::string& directory, const SVRCOREFilePinObj* pin) {
  PK11_ConfigurePKCS11(nullptr, nullptr, tokDes, ptokDes, nullptr, nullptr, nullptr, nullptr, /*minPwd=*/0,
                       /*pwdRequired=*/0);
  PK11_SetPasswordFunc(qv_myPasswd);
  if (NSS_Init(directory.c_str()) != SECSuccess) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_ERROR, "NSS_Init() failed for path %s, PR_GetError() = %d",
          directory.c_str(), PR_GetError());
    return false;
  }
  NSS_SetDomesticPolicy();
  SVRCORE_SetPinObj(pin);
  return true;
}

PRStatus qvSSL_PRCloseModel(PRFileDesc* /*descriptor*/) noexcept { return PR_SUCCESS; }

PRStatus qv_init_ssl_pr_getpeername(PRFileDesc* /*descriptor*/, PRNetAddr* /*address*/) noexcept {
  return PR_SUCCESS;
}

// The model only carries settings, so it lies on a descriptor that does no I/O.
PRFileDesc* import_model() {
  static PRIOMethods methods;
  methods.file_type = PR_DESC_SOCKET_TCP;
  methods.close = qvSSL_PRCloseModel;
  methods.getpeername = qv_init_ssl_pr_getpeername;

  static PRFileDesc descriptor;
  descriptor.methods = &methods;
  descriptor.identity = PR_GetUniqueIdentity("svrcore_ssl_model");
  return SSL_ImportFD(nullptr, &descriptor);
}

// SSL 3.0 (RFC 7568) and TLS 1.0 and 1.1 (RFC 8996) are broken, and no current client needs them. The suites
// that only they could use stay in the cipher list, but are never negotiated.
bool enable_protocols(PRFileDesc* model) {
  const SSLVersionRange versions{SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3};
  return SSL_OptionSet(model, SSL_SECURITY, PR_TRUE) == SECSuccess &&
         SSL_OptionSet(model, SSL_ENABLE_SSL2, PR_FALSE) == SECSuccess &&
         SSL_VersionRangeSet(model, &versions) == SECSuccess &&
         // The server never asks for one, and each that a client starts costs a private-key operation.
         SSL_OptionSet(model, SSL_ENABLE_RENEGOTIATION, SSL_RENEGOTIATE_NEVER) == SECSuccess &&
         // A TLS 1.2 ticket would outlive the invalidation of its session, so TLS 1.2 resumes through the
         // session-ID cache alone. Each connection sends its TLS 1.3 tickets itself.
         SSL_OptionSet(model, SSL_ENABLE_SESSION_TICKETS, PR_FALSE) == SECSuccess;
}

bool trusts_a_client_authority() {
  const Handle<CERTDistNames, CERT_FreeDistNames> authorities(CERT_GetSSLCACerts(CERT_GetDefaultCertDB()));
  return authorities && authorities->nnames > 0;
}

void set_client_authentication(PRFileDesc* model, bool wanted) {
  SSL_OptionSet(model, SSL_REQUEST_CERTIFICATE, wanted);
  SSL_OptionSet(model, SSL_REQUIRE_CERTIFICATE,
                wanted && trusts_a_client_authority() ? SSL_REQUIRE_ALWAYS : SSL_REQUIRE_NEVER);
}

// Null after a failure, which has been reported.
PRFileDesc* make_model(const ServiceOptions& options, const SVRCOREFilePinObj* pin, const char* cipher_list,
                       const WarningSink& warnings) {
  static bool called = false;
  if (std::exchange(called, true)) {
    SVRCORE_warn(warnings, "MakeSSLModel can only be called once");
    return nullptr;
  }
  if (!start_nss(options.database_path(), pin)) return nullptr;
  if (!enable_cipher_suites(or_empty(cipher_list))) {
    SVRCORE_warn(warnings, "no ciphers are enabled");
    return nullptr;
  }
  PRFileDesc* model = import_model();
  if (!model) {
    SVRCORE_warn(warnings, "could not import FD, no model");
    return nullptr;
  }
  if (!enable_protocols(model)) {
    SVRCORE_warn(warnings, "cannot limit the protocol versions");
    PR_Close(model);
    return nullptr;
  }
  set_client_authentication(model, options.is_on("clientauthenticate"));
  return model;
}

}  // namespace
}  // namespace drovane::tls

using namespace drovane;
using namespace drovane::tls;

int qv_MakeSSLModel(const char* /*server_root*/, const char* /*certdb_path*/, const char* /*keydb_path*/,
                    SVRCOREFilePinObj* pin, const char* cipher_list, const char* const* certificate_names,
                    const char* cache_directory, int cache_size, int ssl2_timeout, int ssl3_timeout,
                    SVRCOREWarnFunc warn, void* warn_argument, CERTCertificate** certificates,
                    SECKEYPrivateKey** keys, PRFileDesc** model, const char* service) noexcept {
  const ServiceOptions options(service);
  const WarningSink warnings{warn, warn_argument};
  *model = make_model(options, pin, cipher_list, warnings);
  if (!*model) return -1;
  set_session_lifetime(ssl3_timeout);
  if (!certificate_names || is_null_or_empty(certificate_names[0])) return 0;

  const SessionCacheSettings cache{cache_directory, cache_size, ssl2_timeout, ssl3_timeout};
  return qvSVRCORE_SSLServerInit(until_null(certificate_names), cache, warnings, {certificates, keys}, *model,
                                 options)
             ? 0
             : -1;
}
