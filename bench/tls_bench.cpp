#include <drovane/prot_ssl.h>
#include <fcntl.h>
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

// Moves a handshake on without waiting. True once it is complete; throws when it fails.
bool shake(PRFileDesc* socket) {
  if (SSL_ForceHandshake(socket) == SECSuccess) return true;
  require(PR_GetError() == PR_WOULD_BLOCK_ERROR);
  return false;
}

int non_blocking(int fd) {
  require(fcntl(fd, F_SETFL, O_NONBLOCK) == 0);
  return fd;
}

PRFileDesc* non_blocking(PRFileDesc* socket) {
  PRSocketOptionData option{.option = PR_SockOpt_Nonblocking, .value = {.non_blocking = PR_TRUE}};
  require(PR_SetSocketOption(socket, &option) == PR_SUCCESS);
  return socket;
}

// A client that shakes hands anew each time, or resumes the TLS 1.3 session of its last ticket.
class HandshakingClient {
 public:
  HandshakingClient(int fd, bool resuming, std::vector<PRUint8>& token)
      : socket_(non_blocking(SSL_ImportFD(nullptr, PR_ImportTCPSocket(fd)))),
        resuming_(resuming),
        token_(token) {
    SSL_AuthCertificateHook(
        socket_, [](void*, PRFileDesc*, PRBool, PRBool) { return SECSuccess; }, nullptr);
    SSL_OptionSet(socket_, SSL_NO_CACHE, !resuming);
    if (resuming) {
      SSL_SetResumptionTokenCallback(socket_, keep_token, &token_);
      if (!token_.empty()) {
        require(SSL_SetResumptionToken(socket_, token_.data(), static_cast<unsigned>(token_.size())) ==
                SECSuccess);
      }
    }
    SSL_ResetHandshake(socket_, PR_FALSE);
  }
  HandshakingClient(const HandshakingClient&) = delete;
  HandshakingClient& operator=(const HandshakingClient&) = delete;
  ~HandshakingClient() { PR_Close(socket_); }

  bool shake() const { return ::shake(socket_); }

  // Waits for the byte that the server sends once it is done, behind its ticket.
  void receive_byte() const {
    char byte = 0;
    while (PR_Read(socket_, &byte, 1) != 1) require(PR_GetError() == PR_WOULD_BLOCK_ERROR);
    if (resuming_ && !token_.empty()) require(resumed());
  }

 private:
  static SECStatus keep_token(PRFileDesc* /*socket*/, const PRUint8* token, unsigned int length, void* kept) {
    static_cast<std::vector<PRUint8>*>(kept)->assign(token, token + length);
    return SECSuccess;
  }

  bool resumed() const {
    SSLChannelInfo channel{};
    return SSL_GetChannelInfo(socket_, &channel, sizeof channel) == SECSuccess && channel.resumed;
  }

  PRFileDesc* socket_;
  bool resuming_;
  std::vector<PRUint8>& token_;
};

// The server's end of a connection on the library's streams.
class LibraryServer {
 public:
  explicit LibraryServer(int fd)
      : fd_(non_blocking(fd)),
        input_(prot_new(fd, PROT_INPUT)),
        output_(prot_new(fd, PROT_OUTPUT)),
        tls_(prot_ssl(input_, output_)) {
    require(tls_ != nullptr);
  }
  LibraryServer(const LibraryServer&) = delete;
  LibraryServer& operator=(const LibraryServer&) = delete;
  ~LibraryServer() {
    prot_ssl_free(tls_);
    prot_free(input_);
    prot_free(output_);
    close(fd_);
  }

  bool shake() const {
    if (prot_ssl_force_handshake(tls_) == 0) return true;
    require(errno == EAGAIN);
    return false;
  }

  void send_byte() const { require(prot_write(output_, "!", 1) == 0 && prot_flush(output_) == 0); }

 private:
  int fd_;
  ProtStream* input_;
  ProtStream* output_;
  prot_ssl_conn* tls_;
};

// A bare NSS socket with the settings of a connection of the library's, but none of its callbacks. It sends
// NSS's own TLS 1.3 tickets.
class BareServer {
 public:
  BareServer(int fd, PRFileDesc* model) : socket_(non_blocking(SSL_ImportFD(model, PR_ImportTCPSocket(fd)))) {
    SSL_HandshakeCallback(socket_, nullptr, nullptr);
    SSL_BadCertHook(socket_, nullptr, nullptr);
    SSL_OptionSet(socket_, SSL_ENABLE_SESSION_TICKETS, PR_TRUE);
    SSL_ResetHandshake(socket_, PR_TRUE);
  }
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;
  ~BareServer() { PR_Close(socket_); }

  bool shake() const { return ::shake(socket_); }
  void send_byte() const { require(PR_Write(socket_, "!", 1) == 1); }

 private:
  PRFileDesc* socket_;
};

// Each iteration is a new connection on which the server shakes hands with the client and sends it one byte.
// Both ends take turns on this thread, so that no thread switch is timed.
template <typename Server, typename... ServerArguments>
bench::Body handshaking(bool resuming, ServerArguments... arguments) {
  return [=](benchmark::State& state) {
    std::vector<PRUint8> token;
    for (auto _ : state) {
      const auto [server_fd, client_fd] = connection_without_delay();
      const Server server(server_fd, arguments...);
      const HandshakingClient client(client_fd, resuming, token);
      for (bool server_done = false, client_done = false; !server_done || !client_done;) {
        server_done = server_done || server.shake();
        client_done = client_done || client.shake();
      }
      server.send_byte();
      client.receive_byte();
    }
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
  bench::compare("tls_handshake", 1.10, handshaking<LibraryServer>(false),
                 handshaking<BareServer>(false, layered));
  bench::compare("tls_handshake_resumed", 1.15, handshaking<LibraryServer>(true),
                 handshaking<BareServer>(true, layered));
  return bench::run(argc, argv);
}
