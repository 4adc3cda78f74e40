#pragma once

#include <span>

#include "tls/service_options.h"
#include "tls/session_cache.h"
#include "tls/warnings.h"

namespace drovane::tls {

// The caller's arrays for the certificates and keys in use; either may be null.
struct CredentialArrays {
  CERTCertificate** certificates;
  SECKEYPrivateKey** keys;
};

// Gives the model each named certificate that is usable, and makes the session-ID cache. False when none is,
// or when the cache cannot be made.
bool qvSVRCORE_SSLServerInit(std::span<const char* const> names, const SessionCacheSettings& cache,
                             const WarningSink& warnings, CredentialArrays in_use, PRFileDesc* model,
                             const ServiceOptions& options);

}  // namespace drovane::tls
