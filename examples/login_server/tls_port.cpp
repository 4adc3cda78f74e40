#include "tls_port.h"

#include <drovane/certmap_glue.h>
#include <drovane/log.h>
#include <drovane/prot_ssl.h>
#include <drovane/verifypass.h>
#include <fcntl.h>
#include <poll.h>
#include <ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "session.h"

namespace {

using Stream = Owned<ProtStream, prot_free>;
using User = Owned<userattrs, userattrs_free>;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kHandshakeTime{30};

// A certificate says who somebody is, not that the account may be used.
bool may_log_in(const Services& services, const char* user_id, const char* address) {
  userattrs* found = nullptr;
  if (userattrs_get(user_id, &found) != 0) return false;
  const User user(found);

  LDAPMessage* result = nullptr;
  LDAPMessage* entry = nullptr;
  const int code = LdPool_Search_S(services.user_directory(), user->ldap_dn, LDAP_SCOPE_BASE,
                                   "(objectclass=*)", ldapattrs_nopass, false, &result);
  const Owned<LDAPMessage, ldap_msgfree> message(result);
  if (code != LDAP_SUCCESS || LdPool_First_Entry(result, &entry) != LDAP_SUCCESS || !entry) return false;

  verifypass_req request{};
  request.client_addr = address;
  userattrs* permitted = nullptr;
  const char* reason = nullptr;
  if (check_authpolicy(&request, &permitted, entry, nullptr, &reason) != 0) {
    hvlog(nullptr, HVLOG_ACCOUNT | HVLOG_NOTICE, "badlogin: %s certificate %s: %s", address, user_id, reason);
  }
  return User(permitted) != nullptr;
}

void admit_by_certificate(const Services& services, prot_ssl_conn* tls, Session& session) {
  int key_bits = 0;
  CERTCertificate* presented = nullptr;
  prot_ssl_get_info(tls, &key_bits, &presented);
  const Owned<CERTCertificate, prot_ssl_free_info> certificate(presented);
  if (!certificate) return;

  const Owned<char> user_id(cert_to_userid(certificate.get()));
  if (user_id && may_log_in(services, user_id.get(), session.address()))
    session.admit(user_id.get(), "certificate");
}

bool send_lines(ProtStream* output, const std::string& lines) {
  return prot_write(output, lines.data(), lines.size()) == 0 && prot_flush(output) == 0;
}

// None at the end of the input, after an error, and for a line that is too long.
std::optional<std::string> read_line(ProtStream* input) {
  std::array<char, kMaxLineLength> buffer;
  const ssize_t length = prot_getline(input, buffer.data(), buffer.size());
  const std::string_view line(buffer.data(), static_cast<size_t>(std::max<ssize_t>(length, 0)));
  if (!line.ends_with('\n')) return std::nullopt;
  return std::string(line.substr(0, line.size() - (line.ends_with("\r\n") ? 2 : 1)));
}

// The read time-out bounds each read, not the handshake, so a client that sends its part a few bytes at a
// time would hold this thread for as long as it liked. The handshake runs on a non-blocking socket instead,
// and without the read time-out, which the layer would otherwise wait out within a single call.
bool shake_hands(int descriptor, ProtStream* input, ProtStream* output, prot_ssl_conn* tls) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const Clock::time_point deadline = Clock::now() + kHandshakeTime;

  bool done = false;
  while (!(done = prot_ssl_force_handshake(tls) == 0) && errno == EAGAIN) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int events = (prot_wouldblock(input) ? POLLIN : 0) | (prot_wouldblock(output) ? POLLOUT : 0);
    if (left.count() <= 0 || events == 0) break;
    pollfd watched{.fd = descriptor, .events = static_cast<short>(events), .revents = 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
  }
  return fcntl(descriptor, F_SETFL, flags) == 0 && done;
}

void converse(const Services& services, int descriptor, const sockaddr_in& peer) {
  Session session(services, peer);
  const Stream input(prot_new(descriptor, PROT_INPUT));
  const Stream output(prot_new(descriptor, PROT_OUTPUT));

  const Owned<prot_ssl_conn, prot_ssl_free> tls(prot_ssl(input.get(), output.get()));
  if (!tls) return;
  // A client without a certificate may still use its password. One that NSS rejects still ends the handshake.
  SSL_OptionSet(prot_ssl_fd(tls.get()), SSL_REQUIRE_CERTIFICATE, SSL_REQUIRE_NEVER);
  if (!shake_hands(descriptor, input.get(), output.get(), tls.get())) return;
  prot_settimeout(input.get(), kIdleSeconds);
  admit_by_certificate(services, tls.get(), session);

  std::string reply = session.greeting();
  while (send_lines(output.get(), reply) && !session.finished()) {
    const std::optional<std::string> line = read_line(input.get());
    if (!line) return;
    reply = session.answer(parse_command(*line));
  }
}

}  // namespace

class TlsPort::Worker {
 public:
  Worker(const Services& services, int descriptor, const sockaddr_in& peer)
      : descriptor_(descriptor), thread_([this, &services, peer] {
          converse(services, descriptor_, peer);
          shutdown(descriptor_, SHUT_WR);
          done_ = true;
        }) {}

  ~Worker() {
    shutdown(descriptor_, SHUT_RDWR);
    thread_.join();
    close(descriptor_);
  }

  bool done() const { return done_; }

 private:
  const int descriptor_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TlsPort::TlsPort(const Services& services) : services_(services) {}

TlsPort::~TlsPort() = default;

void TlsPort::serve(int descriptor, const sockaddr_in& peer) {
  workers_.remove_if([](const Worker& worker) { return worker.done(); });
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  workers_.emplace_back(services_, descriptor, peer);
}
