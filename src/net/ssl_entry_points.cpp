// These sockets carry no SSL. Daemons still make the calls, and protect their connections with prot_ssl().
#include <drovane/asock.h>

#include <initializer_list>

namespace {

// Callers may pass no warning function; the message is then dropped.
void ASock_SSLWarn(ASockSSLWarning warn, void* argument, const char* message) {
  if (warn) warn(argument, message);
}

}  // namespace

// Reports success so that a daemon carries on with its start, and leaves it to the warning to say
// that there is no SSL.
int ASock_SSLInit(const void*, const void*, const void*, const void*, const void*, const void*, const void*,
                  ASockSSLWarning warn, void* argument) noexcept {
  ASock_SSLWarn(warn, argument, "ASock_SSLInit: security binaries not included");
  return 0;
}

void ASock_SSLCleanup() noexcept {}

// Returns 0 without touching the socket, whose traffic stays as it was.
int ASock_EnableSSL(ASock*, const void*, const void*) noexcept { return 0; }

int ASock_PromoteToSSL(ASock*, const void*) noexcept { return 0; }

void ASock_ValidateSessionID(ASock*, const void*) noexcept {}

void ASock_SetBadCertHook(ASock*, ASockSSLHook, void*) noexcept {}

void ASock_SetClientAuthDataHook(ASock*, ASockSSLHook, void*) noexcept {}

void ASock_SetHandshakeHook(ASock*, ASockSSLHook, void*) noexcept {}

// Each pointer may be null, so a caller can ask for just some of the values; those asked for
// become 0.
void ASock_SecurityStatus(ASock*, int* status1, int* status2, int* status3, int* status4,
                          int* status5) noexcept {
  for (int* status : {status1, status2, status3, status4, status5}) {
    if (status) *status = 0;
  }
}
