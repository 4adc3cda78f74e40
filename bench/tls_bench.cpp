#include <drovane/prot_ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <private/pprio.h>
#include <ssl.h>
#include <sslexp.h>
#include <sys/socket.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/loopback.h"
#include "support/tls_site.h"

using namespace drovane;

namespace {

// Small enough for the sockets to hold, so that one thread can play both ends and time only the server's.
constexpr int kBlockSize = 64 * 1024;

using Transfer = std::function<ssize_t(char* bytes, int size)>;

void require(bool succeeded) {
  if (!succeeded) throw std::runtime_error("TLS failed with " + std::to_string(PR_GetError()));
}

void move_block(const Transfer& transfer) {
  static std::vector<char> block(kBlockSize);
  for (int done = 0; done < kBlockSize;) {
    const ssize_t count = transfer(block.data() + done, kBlockSize - done);
    require(count > 0);
    done += static_cast<int>(count);
  }
}

Transfer reading(PRFileDesc* socket) {
  return [socket](char* bytes, int size) { return PR_Read(socket, bytes, size); };
}

Transfer writing(PRFileDesc* socket) {
  return [socket](char* bytes, int size) { return PR_Write(socket, bytes, size); };
}

// Both sides take turns here, so a segment that waits for an acknowledgement would stall the run.
std::pair<int, int> connection_without_delay() {
  const auto ends = test::connected_pair();
  const int on = 1;
  for (const int socket : {ends.first, ends.second}) {
    require(setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0);
  }
  return ends;
}

// Returns the client's NSS socket over `fd`, once it has shaken hands with `server`.
PRFileDesc* connect_client(int fd, PRFileDesc* server) {
  PRFileDesc* client = SSL_ImportFD(nullptr, PR_ImportTCPSocket(fd));
  SSL_AuthCertificateHook(
      client, [](void*, PRFileDesc*, PRBool, PRBool) { return SECSuccess; }, nullptr);
  SSL_ResetHandshake(client, PR_FALSE);
  const std::jthread server_side([server] { require(SSL_ForceHandshake(server) == SECSuccess); });
  require(SSL_ForceHandshake(client) == SECSuccess);
  return client;
}

int cipher_suite(PRFileDesc* socket) {
  SSLChannelInfo channel{};
  require(SSL_GetChannelInfo(socket, &channel, sizeof channel) == SECSuccess);
  return channel.cipherSuite;
}

bench::Body sending(const Transfer& server, PRFileDesc* client) {
  return [=](benchmark::State& state) {
    for (auto _ : state) {
      move_block(server);
      state.PauseTiming();
      move_block(reading(client));
      state.ResumeTiming();
    }
  };
}

bench::Body receiving(const Transfer& server, PRFileDesc* client) {
  return [=](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      move_block(writing(client));
      state.ResumeTiming();
      move_block(server);
    }
  };
}

// A client that shakes hands anew each time, or resumes the TLS 1.3 session of its last ticket.
class HandshakingClient {
 public:
  explicit HandshakingClient(bool resuming) : resuming_(resuming) {}

  // Runs the client's part of a dialogue in which the server, once the handshake is done, sends one byte.
  std::jthread start(int fd) {
    return std::jthread([this, fd] {
      PRFileDesc* client = SSL_ImportFD(nullptr, PR_ImportTCPSocket(fd));
      SSL_AuthCertificateHook(
          client, [](void*, PRFileDesc*, PRBool, PRBool) { return SECSuccess; }, nullptr);
      SSL_OptionSet(client, SSL_NO_CACHE, !resuming_);
      if (resuming_) {
        SSL_SetResumptionTokenCallback(client, keep_token, this);
        if (!token_.empty())
          require(SSL_SetResumptionToken(client, token_.data(), static_cast<unsigned>(token_.size())) ==
                  SECSuccess);
      }
      SSL_ResetHandshake(client, PR_FALSE);
      char byte = 0;
      require(SSL_ForceHandshake(client) == SECSuccess && PR_Read(client, &byte, 1) == 1);
      if (resuming_ && !token_.empty()) require(resumed(client));
      PR_Close(client);
    });
  }

 private:
  static SECStatus keep_token(PRFileDesc* /*socket*/, const PRUint8* token, unsigned int length, void* self) {
    static_cast<HandshakingClient*>(self)->token_.assign(token, token + length);
    return SECSuccess;
  }

  static bool resumed(PRFileDesc* socket) {
    SSLChannelInfo channel{};
    return SSL_GetChannelInfo(socket, &channel, sizeof channel) == SECSuccess && channel.resumed;
  }

  bool resuming_;
  std::vector<PRUint8> token_;
};

// Each iteration is a new connection on which `serve` shakes hands with the client and sends it one byte.
bench::Body handshaking(bool resuming, const std::function<void(int fd)>& serve) {
  return [=](benchmark::State& state) {
    HandshakingClient client(resuming);
    for (auto _ : state) {
      const auto [server_fd, client_fd] = connection_without_delay();
      const std::jthread client_side = client.start(client_fd);
      serve(server_fd);
    }
  };
}

void serve_with_library(int fd) {
  ProtStream* input = prot_new(fd, PROT_INPUT);
  ProtStream* output = prot_new(fd, PROT_OUTPUT);
  prot_ssl_conn* tls = prot_ssl(input, output);
  require(tls && prot_ssl_force_handshake(tls) == 0 && prot_write(output, "!", 1) == 0 &&
          prot_flush(output) == 0);
  prot_ssl_free(tls);
  prot_free(input);
  prot_free(output);
  close(fd);
}

// The bare socket takes its settings from a connection of the library's, but none of its callbacks, and sends
// NSS's own TLS 1.3 tickets.
std::function<void(int fd)> serving_bare(PRFileDesc* model) {
  return [model](int fd) {
    PRFileDesc* bare = SSL_ImportFD(model, PR_ImportTCPSocket(fd));
    SSL_HandshakeCallback(bare, nullptr, nullptr);
    SSL_BadCertHook(bare, nullptr, nullptr);
    SSL_OptionSet(bare, SSL_ENABLE_SESSION_TICKETS, PR_TRUE);
    SSL_ResetHandshake(bare, PR_TRUE);
    require(SSL_ForceHandshake(bare) == SECSuccess && PR_Write(bare, "!", 1) == 1);
    PR_Close(bare);
  };
}

}  // namespace

int main(int argc, char** argv) {
  const test::TlsSite site;
  const test::Instance instance(site.options());
  require(prot_ssl_init("imap", nullptr) == 0);

  const auto [server_fd, client_fd] = connection_without_delay();
  ProtStream* input = prot_new(server_fd, PROT_INPUT);
  ProtStream* output = prot_new(server_fd, PROT_OUTPUT);
  PRFileDesc* layered = prot_ssl_fd(prot_ssl(input, output));

  const auto [bare_fd, bare_client_fd] = connection_without_delay();
  PRFileDesc* bare = SSL_ImportFD(layered, PR_ImportTCPSocket(bare_fd));
  SSL_ResetHandshake(bare, PR_TRUE);

  PRFileDesc* client = connect_client(client_fd, layered);
  PRFileDesc* bare_client = connect_client(bare_client_fd, bare);
  require(cipher_suite(layered) == cipher_suite(bare));

  const Transfer stream_write = [output](char* bytes, int size) {
    return prot_write(output, bytes, static_cast<size_t>(size)) == 0 && prot_flush(output) == 0 ? size : -1;
  };
  const Transfer stream_read = [input](char* bytes, int size) {
    return prot_read(input, bytes, static_cast<size_t>(size));
  };
  bench::compare("tls_send", 1.10, sending(stream_write, client), sending(writing(bare), bare_client));
  bench::compare("tls_receive", 1.10, receiving(stream_read, client), receiving(reading(bare), bare_client));
  bench::compare("tls_handshake", 1.10, handshaking(false, serve_with_library),
                 handshaking(false, serving_bare(layered)));
  bench::compare("tls_handshake_resumed", 1.15, handshaking(true, serve_with_library),
                 handshaking(true, serving_bare(layered)));
  return bench::run(argc, argv);
}
