// The session-ID cache that a parent shares with its workers.

#include <drovane/log.h>
#include <drovane/sslinit.h>
#include <ssl.h>
#include <sys/stat.h>

#include "tls/service_options.h"

namespace {

bool ssl_cache_init = false;

}  // namespace

int sslinit_init_cache(const char* service) noexcept {
  const drovane::tls::ServiceOptions options(service);
  const std::optional<std::string> directory = options.text("cachedir");
  if (directory) mkdir(directory->c_str(), ACCESSPERMS);
  if (ssl_cache_init) return 0;

  if (SSL_ConfigMPServerSIDCache(options.number("cachesize", 0), /*timeout=*/0, /*ssl3_timeout=*/0,
                                 directory ? directory->c_str() : nullptr) != SECSuccess) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_ERROR, "Create session ID cache failed for %s service [%d]\n",
          service, PR_GetError());
    return -1;
  }
  ssl_cache_init = true;
  return 0;
}

int sslinit_inherit_cache(const char* service) noexcept {
  if (ssl_cache_init) return 0;

  if (SSL_InheritMPServerSIDCache(nullptr) != SECSuccess) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_ERROR, "Inherit session ID cache failed for %s service [%d]\n",
          service, PR_GetError());
    return -1;
  }
  ssl_cache_init = true;
  return 0;
}
