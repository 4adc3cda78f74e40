// A client on the NSS of this process, for what `openssl s_client` cannot do: SSL 3.0, and renegotiation.
// Run it on another thread than the server's end.
#pragma once

#include <keyhi.h>
#include <pk11pub.h>
#include <private/pprio.h>
#include <ssl.h>
#include <sslproto.h>

#include <memory>
#include <optional>
#include <string>

#include "support/loopback.h"

namespace drovane::test {

class NssClient {
 public:
  // The certificates that it presents come from the process's database, which `password` opens.
  NssClient(const ReservedPort& port, SSLVersionRange versions, std::string password = "")
      : password_(std::move(password)),
        socket_(SSL_ImportFD(nullptr, PR_ImportTCPSocket(connect_to_loopback(port.number())))) {
    SSL_VersionRangeSet(socket_.get(), &versions);
    // Who the server is does not matter to these tests.
    SSL_AuthCertificateHook(
        socket_.get(), [](void*, PRFileDesc*, PRBool, PRBool) { return SECSuccess; }, nullptr);
    SSL_GetClientAuthDataHook(socket_.get(), present_certificate, this);
    SSL_ResetHandshake(socket_.get(), /*asServer=*/PR_FALSE);
  }

  PRFileDesc* socket() const { return socket_.get(); }

  // The nickname of the certificate to present from the next handshake on; empty for none.
  void present(std::string nickname) { nickname_ = std::move(nickname); }

  bool handshake() const { return SSL_ForceHandshake(socket()) == SECSuccess; }

  bool renegotiate() const {
    return SSL_ReHandshake(socket(), /*flushCache=*/PR_TRUE) == SECSuccess && handshake();
  }

  bool send(std::string_view text) const {
    return PR_Write(socket(), text.data(), static_cast<PRInt32>(text.size())) == std::ssize(text);
  }

  std::optional<std::string> line() const {
    std::string text;
    for (char c = 0; c != '\n';) {
      if (PR_Read(socket(), &c, 1) != 1) return std::nullopt;
      text += c;
    }
    return text;
  }

 private:
  static SECStatus present_certificate(void* self, PRFileDesc* /*socket*/, CERTDistNames* /*authorities*/,
                                       CERTCertificate** certificate, SECKEYPrivateKey** key) {
    auto& client = *static_cast<NssClient*>(self);
    if (client.nickname_.empty()) return SECFailure;
    void* password = client.password_.data();
    *certificate = PK11_FindCertFromNickname(client.nickname_.c_str(), password);
    *key = *certificate ? PK11_FindKeyByAnyCert(*certificate, password) : nullptr;
    if (*key) return SECSuccess;
    if (*certificate) CERT_DestroyCertificate(std::exchange(*certificate, nullptr));
    return SECFailure;
  }

  std::string password_;
  std::string nickname_;
  struct Closer {
    void operator()(PRFileDesc* socket) const { PR_Close(socket); }
  };
  std::unique_ptr<PRFileDesc, Closer> socket_;
};

}  // namespace drovane::test
