#include <cert.h>
#include <drovane/log.h>
#include <drovane/prot_ssl.h>
#include <drovane/sslinit.h>
#include <ssl.h>
#include <sslerr.h>
#include <sslexp.h>
#include <sslproto.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "base/handle.h"
#include "platform/certificate.h"
#include "tls/session_cache.h"
#include "tls/socket_layer.h"

int prot_ssl_available = 0;

namespace {

using NsprSocket = drovane::Handle<PRFileDesc, PR_Close>;

PRFileDesc* modelFD = nullptr;
PRDescIdentity ssl_pr_identity = PR_INVALID_IO_LAYER;

void ssl_cleanup() noexcept {
  if (modelFD) PR_Close(std::exchange(modelFD, nullptr));
}

PRInt32 clamp_amount(size_t length) { return static_cast<PRInt32>(std::min<size_t>(length, PR_INT32_MAX)); }

ssize_t refuse_transfer(ProtStream* /*stream*/, void* /*buffer*/, size_t /*length*/) noexcept {
  errno = ENOTCONN;
  return -1;
}

}  // namespace

struct prot_ssl_conn {
 public:
  prot_ssl_conn(ProtStream& input, ProtStream& output)
      : input_(input),
        output_(output),
        layer_(input, output, ssl_pr_identity),
        socket_(SSL_ImportFD(modelFD, layer_.descriptor())) {}

  PRFileDesc* socket() const { return socket_.get(); }
  drovane::tls::SocketLayer& layer() { return layer_; }
  const drovane::tls::SocketLayer& layer() const { return layer_; }

  CERTCertificate* client_certificate() const { return client_certificate_.get(); }
  bool refused() const { return refused_; }

  void set_bad_certificate_hook(ProtSslBadCertHook hook, void* argument) {
    hook_ = hook;
    hook_argument_ = argument;
  }

  bool prepare_handshake() {
    return socket_ && SSL_BadCertHook(socket(), prot_ssl_badcerthook, this) == SECSuccess &&
           SSL_HandshakeCallback(socket(), finish_handshake, this) == SECSuccess &&
           session_age_.watch(socket()) && SSL_ResetHandshake(socket(), /*asServer=*/PR_TRUE) == SECSuccess;
  }

  bool take_over_streams() {
    // The client awaits this output in the clear before it starts the handshake. A lasting failure is left
    // for the handshake to report.
    if (!output_.flush() && output_.would_block()) return false;

    // Bytes that arrived before the handshake were never protected; they must not be read as if they were.
    input_.discard_buffered();
    prot_setiofunc(&input_, ssl_read, 0, this);
    prot_setiofunc(&output_, ssl_write, 0, this);
    return true;
  }

  // What is still buffered or written later was meant for TLS, so the streams do not return to the clear.
  void shut_streams() {
    prot_setiofunc(&input_, refuse_transfer, 0, nullptr);
    prot_setiofunc(&output_, refuse_transfer, 0, nullptr);
  }

  int invalidate_session() {
    ticket_due_ = false;
    return SSL_InvalidateSession(socket());
  }

  bool force_handshake() {
    input_.set_would_block(false);
    output_.set_would_block(false);
    if (SSL_ForceHandshake(socket()) == SECSuccess && !refused_) return true;
    errno = last_error();
    return false;
  }

 private:
  static prot_ssl_conn& under(ProtStream* stream) {
    return *static_cast<prot_ssl_conn*>(stream->io_argument());
  }

  static ssize_t ssl_read(ProtStream* stream, void* buffer, size_t length) noexcept {
    const prot_ssl_conn& connection = under(stream);
    if (connection.refused_) return connection.report(*stream, -1);
    const PRInt32 count = PR_Read(connection.socket(), buffer, clamp_amount(length));
    return connection.report(*stream, connection.refused_ ? -1 : count);
  }

  static ssize_t ssl_write(ProtStream* stream, void* buffer, size_t length) noexcept {
    prot_ssl_conn& connection = under(stream);
    if (connection.refused_) return connection.report(*stream, -1);
    connection.send_ticket_if_due();
    const PRInt32 written = PR_Write(connection.socket(), buffer, clamp_amount(length));
    // When that write finished the handshake, its ticket need not wait for the next.
    connection.send_ticket_if_due();
    return connection.report(*stream, connection.refused_ ? -1 : written);
  }

  static SECStatus prot_ssl_badcerthook(void* self, PRFileDesc* ssl_socket) noexcept {
    auto& connection = *static_cast<prot_ssl_conn*>(self);
    const SECStatus verdict =
        connection.hook_ ? connection.hook_(connection.hook_argument_, ssl_socket) : SECFailure;
    if (verdict != SECSuccess) return verdict;
    connection.hook_accepted_ = true;
    // At the end of a TLS 1.2 handshake NSS puts the session into the cache that all workers share, where
    // another worker could resume it, without the hook, before this connection's handshake callback takes it
    // out again. A session that cannot be kept out of the cache is not let in.
    return SSL_OptionSet(ssl_socket, SSL_NO_CACHE, PR_TRUE);
  }

  // NSS gives out a certificate from the moment it arrives. Only the end of the handshake proves that the
  // client has its key.
  static void finish_handshake(PRFileDesc* ssl_socket, void* self) noexcept {
    auto& connection = *static_cast<prot_ssl_conn*>(self);
    if (connection.session_age_.outlived(ssl_socket)) return connection.refuse_session();
    connection.client_certificate_.reset(SSL_PeerCertificate(ssl_socket));
    // A resumed session skips the hook, whose verdict held for this connection alone.
    if (connection.hook_accepted_) {
      SSL_InvalidateSession(ssl_socket);
    } else {
      connection.ticket_due_ = negotiated_version(ssl_socket) >= SSL_LIBRARY_VERSION_TLS_1_3;
    }
  }

  static PRUint16 negotiated_version(PRFileDesc* ssl_socket) {
    SSLChannelInfo channel{};
    return SSL_GetChannelInfo(ssl_socket, &channel, sizeof channel) == SECSuccess ? channel.protocolVersion
                                                                                  : 0;
  }

  // NSS cannot fall back to a full handshake from a resumption that it has accepted, so nothing more passes
  // over the connection: not even what NSS has yet to read or write within the call that ran the handshake.
  // The session must not resume elsewhere either, so that the client's next TLS 1.2 handshake is a full one.
  void refuse_session() {
    refused_ = true;
    SSL_InvalidateSession(socket());
    layer_.shut();
  }

  // A TLS 1.3 session resumes only with a ticket, which cannot be taken back once the client has it. It goes
  // out with the first output, so that a daemon that has judged the client may still invalidate the session.
  // Without a ticket the client merely shakes hands in full next time.
  void send_ticket_if_due() {
    if (!std::exchange(ticket_due_, false)) return;
    const std::span<const PRUint8> token = session_age_.ticket_token();
    std::ignore = SSL_SendSessionTicket(socket(), token.data(), static_cast<unsigned int>(token.size()));
  }

  // The layer has flagged the direction that blocked, which for a write that has to finish the handshake is
  // the input. A daemon that waited for the output then would spin for as long as the client is silent.
  ssize_t report(ProtStream& stream, PRInt32 result) const {
    if (result >= 0) return result;
    errno = last_error();
    if (errno != EAGAIN) {
      stream.set_would_block(false);
    } else if (&stream == &input_) {
      stream.set_would_block(true);
    }
    return -1;
  }

  int last_error() const {
    if (refused_) {
      PR_SetError(SSL_ERROR_SESSION_NOT_FOUND, 0);
      return EPROTO;
    }
    switch (PR_GetError()) {
      case PR_WOULD_BLOCK_ERROR: return EAGAIN;
      case PR_IO_ERROR: return layer_.last_error() != 0 ? layer_.last_error() : EIO;
      default: return EPROTO;
    }
  }

  ProtStream& input_;
  ProtStream& output_;
  drovane::tls::SocketLayer layer_;
  NsprSocket socket_;  // closes first, since its last record goes through the layer
  drovane::Certificate client_certificate_;
  ProtSslBadCertHook hook_ = nullptr;
  void* hook_argument_ = nullptr;
  drovane::tls::SessionAge session_age_;
  bool hook_accepted_ = false;
  bool ticket_due_ = false;
  bool refused_ = false;
};

int prot_ssl_init(const char* service, PropertySet* pset) noexcept {
  ssl_pr_identity = PR_GetUniqueIdentity("prot_ssl");

  // A second call fails, and must not cost the process the model of the first.
  PRFileDesc* made = nullptr;
  const int result = sslinit(service, pset, &made);
  NsprSocket model(made);
  hvlog(nullptr, HVLOG_GENERAL | HVLOG_DEBUG, "prot_ssl_init(): sslinit() = %d", result);
  if (result != 0) return result;

  modelFD = model.release();
  prot_ssl_available = 1;
  std::atexit(ssl_cleanup);
  return 0;
}

prot_ssl_conn* prot_ssl(ProtStream* input, ProtStream* output) noexcept {
  if (!modelFD) return nullptr;
  std::unique_ptr<prot_ssl_conn> connection(new (std::nothrow) prot_ssl_conn(*input, *output));
  const bool started = connection && connection->prepare_handshake() && connection->take_over_streams();
  return started ? connection.release() : nullptr;
}

void prot_ssl_free(prot_ssl_conn* connection) noexcept {
  if (connection) connection->shut_streams();
  delete connection;
}

int prot_ssl_force_handshake(prot_ssl_conn* connection) noexcept {
  return connection->force_handshake() ? 0 : -1;
}

PRFileDesc* prot_ssl_fd(prot_ssl_conn* connection) noexcept {
  return connection ? connection->socket() : nullptr;
}

int prot_ssl_setbuf(prot_ssl_conn* connection, char* buffer, size_t size) noexcept {
  if (!connection) return 0;
  connection->layer().set_read_ahead({buffer, buffer ? size : 0});
  return 1;
}

int prot_ssl_isempty(const prot_ssl_conn* connection) noexcept {
  return !connection->layer().has_read_ahead();
}

void prot_ssl_set_badcerthook(prot_ssl_conn* connection, ProtSslBadCertHook hook, void* argument) noexcept {
  connection->set_bad_certificate_hook(hook, argument);
}

void prot_ssl_get_info(prot_ssl_conn* connection, int* secret_key_bits,
                       CERTCertificate** certificate) noexcept {
  *secret_key_bits = 0;
  if (certificate) *certificate = nullptr;
  if (!connection || connection->refused()) return;

  SSL_SecurityStatus(connection->socket(), nullptr, nullptr, nullptr, secret_key_bits, nullptr, nullptr);
  if (certificate) *certificate = CERT_DupCertificate(connection->client_certificate());
}

void prot_ssl_free_info(CERTCertificate* certificate) noexcept {
  if (certificate) CERT_DestroyCertificate(certificate);
}

int prot_ssl_invalidate_session(prot_ssl_conn* connection) noexcept {
  return connection->invalidate_session();
}
