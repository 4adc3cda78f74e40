// The cache in which sessions resume, shared by a parent and its workers, and how long they may.

#include "tls/session_cache.h"

#include <drovane/log.h>
#include <drovane/sslinit.h>
#include <pk11pub.h>
#include <ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/certificate.h"
#include "tls/service_options.h"

namespace drovane::tls {
namespace {

constexpr int kDay = 24 * 60 * 60;

bool ssl_cache_init = false;
std::atomic<int> session_lifetime = kDay;

// NSS reads 0 as its default, which is a day.
PRUint32 nss_timeout(int seconds) { return static_cast<PRUint32>(std::max(seconds, 0)); }

uint64_t seconds_now() { return static_cast<uint64_t>(PR_Now() / PR_USEC_PER_SEC); }

}  // namespace

bool make_session_cache(const SessionCacheSettings& cache, const WarningSink& warnings) {
  // NSS keeps a cache that the process has already, so a worker goes on sharing its parent's.
  const bool made =
      SSL_ConfigMPServerSIDCache(cache.size, nss_timeout(cache.ssl2_timeout), nss_timeout(cache.ssl3_timeout),
                                 cache.directory) == SECSuccess;
  if (!made) SVRCORE_warn(warnings, "sessionidcacheinit failed");
  return made;
}

void set_session_lifetime(int seconds) { session_lifetime = seconds > 0 ? seconds : kDay; }

bool SessionAge::watch(PRFileDesc* socket) {
  return SSL_HelloRetryRequestCallback(socket, read_ticket, this) == SECSuccess;
}

// NSS hands over the token of the ticket that it is about to resume with the first ClientHello. Only the
// server can read or make a ticket, so the token is as the server wrote it.
SSLHelloRetryRequestAction SessionAge::read_ticket(PRBool first_hello, const PRUint8* token,
                                                   unsigned int length, PRUint8* /*retry_token*/,
                                                   unsigned int* /*retry_length*/,
                                                   unsigned int /*retry_room*/, void* self) noexcept {
  auto& age = *static_cast<SessionAge*>(self);
  if (!first_hello) {
    age.second_hello_ = true;
  } else if (length == age.token_.size()) {
    Ticket ticket{};
    for (size_t i = 0; i < sizeof ticket.origin; ++i) ticket.origin = ticket.origin << CHAR_BIT | token[i];
    std::copy_n(token + sizeof ticket.origin, ticket.certificate.size(), ticket.certificate.begin());
    age.presented_ = ticket;
  }
  return ssl_hello_retry_accept;
}

std::optional<SessionAge::Digest> SessionAge::certificate_digest(PRFileDesc* socket) {
  const Certificate certificate(SSL_PeerCertificate(socket));
  static const unsigned char kNone = 0;
  const SECItem none{siBuffer, const_cast<unsigned char*>(&kNone), 0};
  const SECItem& der = certificate ? certificate->derCert : none;
  Digest digest{};
  if (PK11_HashBuf(SEC_OID_SHA256, digest.data(), der.data, static_cast<PRInt32>(der.len)) != SECSuccess)
    return std::nullopt;
  return digest;
}

bool SessionAge::outlived(PRFileDesc* socket) {
  const uint64_t now = seconds_now();
  SSLChannelInfo channel{};
  if (SSL_GetChannelInfo(socket, &channel, sizeof channel) != SECSuccess) return true;
  const std::optional<Digest> certificate = certificate_digest(socket);
  if (!certificate) return true;

  // NSS also resumes a ticket that a client offers first in its second ClientHello, or in place of the one
  // that it offered in its first, which RFC 8446 forbids, and shows nobody its token then. The token read
  // belongs to another session, or to none; one that names another certificate says nothing of this one.
  if (channel.resumed && second_hello_ && (!presented_ || presented_->certificate != *certificate))
    return true;

  // A ticket that this library sent on a resumed connection carries the time of the full handshake, where NSS
  // counts from the ticket's own.
  uint64_t origin = now;
  if (channel.resumed) {
    origin = std::min<uint64_t>(channel.creationTime, presented_ ? presented_->origin : UINT64_MAX);
  }
  for (size_t i = 0; i < sizeof origin; ++i)
    token_[i] = static_cast<PRUint8>(origin >> (CHAR_BIT * (sizeof origin - 1 - i)));
  std::copy(certificate->begin(), certificate->end(), token_.begin() + sizeof origin);

  // A clock that was set back must not make an old session young.
  return origin > now || now - origin >= static_cast<uint64_t>(session_lifetime.load());
}

}  // namespace drovane::tls

using namespace drovane;
using namespace drovane::tls;

int sslinit_init_cache(const char* service) noexcept {
  const ServiceOptions options(service);
  const std::optional<std::string> directory = options.text("cachedir");
  if (directory) mkdir(directory->c_str(), ACCESSPERMS);
  if (ssl_cache_init) return 0;

  if (SSL_ConfigMPServerSIDCache(options.number("cachesize", 0), /*timeout=*/0,
                                 nss_timeout(options.number("ssl3.sessiontimeout", 0)),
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
