#pragma once

#include <prio.h>
#include <sslexp.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "tls/warnings.h"

namespace drovane::tls {

struct SessionCacheSettings {
  const char* directory;  // null for no cache
  int size;
  int ssl2_timeout;
  int ssl3_timeout;
};

// Makes the cache in which TLS 1.2 sessions resume, unless the process shares its parent's already. False,
// after a warning, when it cannot be made.
bool make_session_cache(const SessionCacheSettings& cache, const WarningSink& warnings);

// From now on sessions resume for `seconds` after the full handshake that began them, or for a day when it is
// 0 or less.
void set_session_lifetime(int seconds);

// The age of one connection's session. NSS records the lifetime that its cache is given, but resumes TLS 1.2
// sessions past it, and gives TLS 1.3 tickets two days counted from the connection that sent them, which may
// itself have been resumed. So each connection judges its own session, at the end of its handshake.
class SessionAge {
 public:
  // Reads the TLS 1.3 ticket that the client presents to `socket`, which this object must outlive.
  bool watch(PRFileDesc* socket);

  // True when the handshake that just ended resumed a session past its lifetime, or when its age is unknown.
  bool outlived(PRFileDesc* socket);

  // What a ticket sent on this connection carries, to be read back when it is presented: when the session's
  // full handshake ended, and the digest of the client's certificate. Valid once outlived() has been false.
  std::span<const PRUint8> ticket_token() const { return token_; }

 private:
  static SSLHelloRetryRequestAction read_ticket(PRBool first_hello, const PRUint8* token, unsigned int length,
                                                PRUint8* retry_token, unsigned int* retry_length,
                                                unsigned int retry_room, void* self) noexcept;

  using Digest = std::array<PRUint8, 32>;
  struct Ticket {
    uint64_t origin;
    Digest certificate;
  };

  static std::optional<Digest> certificate_digest(PRFileDesc* socket);

  std::optional<Ticket> presented_;
  bool second_hello_ = false;
  std::array<PRUint8, sizeof(uint64_t) + sizeof(Digest)> token_{};
};

}  // namespace drovane::tls
