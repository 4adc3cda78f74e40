// A server on the library's streams, and `openssl s_client` as its peer.
#pragma once

#include <drovane/prot_ssl.h>
#include <drovane/sslinit.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/tls_site.h"

namespace drovane::test {

// The server's end of the next connection to a listening port, in the clear until start_tls().
struct Session {
  explicit Session(const ReservedPort& port) : socket(accept_connection(port)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    end_tls();
    prot_free(input);
    prot_free(output);
    close(socket);
  }

  bool start_tls() { return (tls = prot_ssl(input, output)) != nullptr; }
  void end_tls() { prot_ssl_free(std::exchange(tls, nullptr)); }

  std::optional<std::string> line() const {
    char buffer[100];
    return prot_getline(input, buffer, sizeof buffer) < 0 ? std::nullopt : std::optional<std::string>(buffer);
  }

  bool send(std::string_view text) const {
    return prot_write(output, text.data(), text.size()) == 0 && prot_flush(output) == 0;
  }

  // The subject of the client's certificate, or "nobody".
  std::string client_name() const {
    int bits = 0;
    CERTCertificate* certificate = nullptr;
    prot_ssl_get_info(tls, &bits, &certificate);
    const std::string name = certificate ? certificate->subjectName : "nobody";
    prot_ssl_free_info(certificate);
    return name;
  }

  void stop_blocking_with_small_buffer() const {
    const int size = 4096;
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    fcntl(socket, F_SETFL, O_NONBLOCK);
  }

  // After a failure: false unless it will pass, else waits until it has.
  bool await_socket() const {
    const int events = (prot_wouldblock(input) ? POLLIN : 0) | (prot_wouldblock(output) ? POLLOUT : 0);
    pollfd watched{.fd = socket, .events = static_cast<short>(events), .revents = 0};
    return events != 0 && poll(&watched, 1, 30'000) == 1;
  }

  int socket;
  ProtStream* input = prot_new(socket, PROT_INPUT);
  ProtStream* output = prot_new(socket, PROT_OUTPUT);
  prot_ssl_conn* tls = nullptr;
};

// Serves a client that only listens, once TLS has started: the handshake, then a line that names the client.
// `invalidate` ends the session's life before that line. False when something failed.
inline bool greet(Session& session, bool invalidate = false) {
  return prot_ssl_force_handshake(session.tls) == 0 &&
         (!invalidate || prot_ssl_invalidate_session(session.tls) == 0) &&
         session.send("welcome " + session.client_name() + "\n");
}

// Verifies the server, sends `input`, and runs until the server closes.
class Client {
 public:
  Client(const TlsSite& site, const ReservedPort& port, Strings arguments, std::string_view input = "")
      : process_(command(site, port, std::move(arguments)), files_.path("output"),
                 files_.write("input", input)) {}

  ChildProcess& process() { return process_; }

  std::string output() {
    process_.wait();
    return read_file(files_.path("output"));
  }

 private:
  static Strings command(const TlsSite& site, const ReservedPort& port, Strings arguments) {
    arguments.insert(
        arguments.begin(),
        {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port.number()), "-servername",
         "localhost", "-CAfile", site.authority_file, "-verify_return_error", "-verify_quiet", "-ign_eof"});
    return arguments;
  }

  TempDir files_;
  ChildProcess process_;
};

// Makes the session cache that the workers forked after it share. NSS would start a thread beside it that
// frees the locks of killed workers, and a worker forked while that thread starts may inherit a lock that it
// holds, such as one of ASan's allocator. No test kills a worker inside the cache.
inline int make_parent_cache() {
  setenv("NSS_SSL_SERVER_CACHE_MUTEX_TIMEOUT", "0", /*overwrite=*/1);
  return sslinit_init_cache("imap");
}

class TlsServerTest : public testing::Test {
 protected:
  TlsServerTest() { listen(port.socket(), SOMAXCONN); }

  void start(const Options& changes = {}) {
    instance.emplace(site.options(changes));
    if (prot_ssl_init("imap", nullptr) != 0) throw std::runtime_error("cannot set up TLS");
  }

  // The arguments with which a client presents a certificate.
  Strings presenting(const IssuedCertificate& certificate) const {
    return {"-cert", site.files.write("client.pem", certificate.pem + certificate.key_pem)};
  }

  TlsSite site;
  ReservedPort port;
  std::optional<Instance> instance;
};

}  // namespace drovane::test
