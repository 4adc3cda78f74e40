/*
 * Drives the server's end of single connections in the test's own thread, against raw loopback
 * sockets, Python scripts and a command-line client. The usual order is start(), then the peer,
 * then a Session that takes the connection, then start_tls(); the handshake is a separate step
 * that either the test forces or the first read or write brings about. TlsConnection holds the
 * cases that run once, and TlsVersion repeats its cases for TLS 1.2 and TLS 1.3.
 */
#include <secerr.h>

#include <csignal>
#include <random>

#include "tls/tls_server.h"

namespace drovane::test {
namespace {

const Options kClientCertificates = {{"service.imap.ssl.clientauthenticate", "on"}};

// The generator keeps its default seed, so each run gets the same text and a failure can be
// repeated. The text has lower-case letters only, hence no line ends.
std::string random_text(size_t size) {
  std::minstd_rand random;
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  return text;
}

using TlsConnection = TlsServerTest;

// start() is not called here, so start_tls() has to fail. Both lines arrive in one write; the
// second must still be readable afterwards, and the four bytes of output must still be pending, so
// that the dialogue can go on in the clear.
TEST_F(TlsConnection, IsRefusedBeforeTheSetUpAndLeavesTheStreamsAlone) {
  const int peer = connect_to_loopback(port.number());
  Session session(port);
  ASSERT_EQ(write(peer, "one\ntwo\n", 8), 8);
  ASSERT_EQ(session.line(), "one\n");
  prot_write(session.output, "held", 4);

  EXPECT_FALSE(session.start_tls());
  EXPECT_EQ(prot_ssl_available, 0);
  EXPECT_EQ(prot_pending(session.output), 4u);
  EXPECT_EQ(session.line(), "two\n");
  EXPECT_EQ(session.client_name(), "nobody");
  EXPECT_EQ(prot_ssl_fd(nullptr), nullptr);
  EXPECT_EQ(prot_ssl_setbuf(nullptr, nullptr, 0), 0);
  close(peer);
}

// "injected" travels in the same write as the command and can already sit in the input buffer when
// TLS starts. If it survived, clear text would pass for protected input. The client's check of
// "OK\n" covers the other direction: the reply is only buffered here, and start_tls() has to send
// it before the handshake.
TEST_F(TlsConnection, SendsEarlierOutputInTheClearAndDropsEarlierInput) {
  start();
  ChildProcess client({"python3", "-c", R"(
import socket, ssl, sys
plain = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
plain.sendall(b"STARTTLS\ninjected\n")
assert plain.recv(3) == b"OK\n"
tls = ssl.create_default_context(cafile=sys.argv[2]).wrap_socket(plain, server_hostname="localhost")
tls.sendall(b"protected\n")
tls.recv(1))",
                       std::to_string(port.number()), site.authority_file},
                      site.files.path("output"));
  Session session(port);
  ASSERT_EQ(session.line(), "STARTTLS\n");
  prot_write(session.output, "OK\n", 3);
  ASSERT_TRUE(session.start_tls());
  EXPECT_EQ(session.line(), "protected\n");
}

TEST_F(TlsConnection, WaitsForEarlierOutputThatWouldBlock) {
  start();
  const int peer = connect_to_loopback(port.number());
  Session session(port);
  session.stop_blocking_with_small_buffer();
  while (session.send(std::string(100'000, 'x'))) continue;
  // The peer never reads, so the loop above ends when the socket takes no more. This larger text
  // makes sure that output is left over when TLS is to start.
  ASSERT_FALSE(session.send(std::string(1'000'000, 'x')));

  EXPECT_FALSE(session.start_tls());
  EXPECT_EQ(prot_wouldblock(session.output), 1);
  close(peer);
}

// The inputs are a command in the clear, a TLS record header that announces 65535 bytes and brings
// none, plain letters, and nothing at all. Shutting down the peer's sending side ends the input,
// so the handshake cannot wait for more. Afterwards neither direction may fall back to clear text.
TEST_F(TlsConnection, FailsOnGarbageAndOnAnEarlyClose) {
  start();
  for (const std::string& garbage :
       Strings{"a LOGIN ann secret\r\n", "\x16\x03\x01\xff\xff", random_text(9000), ""}) {
    const int peer = connect_to_loopback(port.number());
    Session session(port);
    ASSERT_EQ(write(peer, garbage.data(), garbage.size()), std::ssize(garbage));
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(session.start_tls());

    EXPECT_EQ(prot_ssl_force_handshake(session.tls), -1);
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(prot_wouldblock(session.input), 0);
    EXPECT_EQ(session.line(), std::nullopt);
    EXPECT_FALSE(session.send("secret\n"));
    close(peer);
  }
}

TEST_F(TlsConnection, TimesOutOnASilentClient) {
  start();
  Client client(site, port, {"-quiet"});
  Session session(port);
  ASSERT_TRUE(session.start_tls());
  ASSERT_EQ(prot_ssl_force_handshake(session.tls), 0);
  // Set after the handshake, so that the one second limits the read and not the client's start.
  prot_settimeout(session.input, 1);

  char byte = 0;
  EXPECT_EQ(prot_read(session.input, &byte, 1), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(PR_GetError(), PR_IO_ERROR);
  EXPECT_EQ(PR_GetOSError(), EIO);
  EXPECT_EQ(prot_wouldblock(session.input), 0);

  // A timeout ends the read but not the connection: output still reaches the client.
  EXPECT_TRUE(session.send("BYE\n"));
  session.end_tls();
  EXPECT_EQ(client.output(), "BYE\n");
}

// A daemon that waited for the writable socket instead would spin for as long as the client stays silent.
TEST_F(TlsConnection, AWriteThatNeedsTheClientsHandshakeWaitsForInputOnly) {
  start();
  // The script starts its handshake only after one byte in the clear, which lets the test decide
  // when the client's first TLS message can arrive.
  ChildProcess client({"python3", "-c", R"(
import socket, ssl, sys
plain = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
plain.recv(1)
tls = ssl.create_default_context(cafile=sys.argv[2]).wrap_socket(plain, server_hostname="localhost")
assert tls.recv(6) == b"hello\n")",
                       std::to_string(port.number()), site.authority_file},
                      site.files.path("output"));
  Session session(port);
  session.stop_blocking_with_small_buffer();
  ASSERT_TRUE(session.start_tls());

  ASSERT_FALSE(session.send("hello\n"));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(prot_wouldblock(session.input), 1);
  EXPECT_EQ(prot_wouldblock(session.output), 0);

  // Written to the socket beneath the TLS layer, so that the script gets it as clear text and
  // begins the handshake.
  ASSERT_EQ(write(session.socket, "!", 1), 1);
  while (prot_flush(session.output) != 0) ASSERT_TRUE(session.await_socket());
  // The script exits with 0 only if its assertion about "hello\n" held.
  EXPECT_EQ(client.wait(), 0);
}

class TlsVersion : public TlsServerTest, public testing::WithParamInterface<std::string> {
 protected:
  // Who the server takes a client for, or "refused".
  std::string identify(Strings arguments, ProtSslBadCertHook hook = nullptr) {
    arguments.push_back("-" + GetParam());
    const Client client(site, port, arguments);
    Session session(port);
    // The fatal ASSERT macros need a function that returns void, so this one can only record the
    // failure.
    EXPECT_TRUE(session.start_tls());
    // The hook must be in place before the handshake, which is when the certificate is judged; it
    // receives the session as its argument.
    prot_ssl_set_badcerthook(session.tls, hook, &session);
    if (prot_ssl_force_handshake(session.tls) == 0) return session.client_name();

    EXPECT_EQ(session.client_name(), "nobody");
    return "refused";
  }

  const CertificateAuthority stranger{{{"CN", "Stranger"}}};
};

// The version becomes the end of the test's name, as in "/tls1_2".
INSTANTIATE_TEST_SUITE_P(, TlsVersion, testing::Values("tls1_2", "tls1_3"),
                         [](const auto& version) { return version.param; });

TEST_P(TlsVersion, CarriesADialogueAndNothingAfterIt) {
  start();
  EXPECT_EQ(prot_ssl_available, 1);
  Client client(site, port, {"-quiet", "-" + GetParam()}, "ping\n");
  Session session(port);
  ASSERT_TRUE(session.start_tls());
  EXPECT_TRUE(session.send("hello\n"));
  EXPECT_EQ(session.line(), "ping\n");

  int bits = 0;
  prot_ssl_get_info(session.tls, &bits, nullptr);
  EXPECT_THAT(bits, testing::AnyOf(128, 256));

  session.end_tls();
  EXPECT_EQ(client.output(), "hello\n");
  EXPECT_EQ(client.process().wait(), 0);
  // After the end of TLS, output fails instead of going out in the clear.
  EXPECT_FALSE(session.send("secret\n"));
  EXPECT_EQ(errno, ENOTCONN);
  EXPECT_EQ(session.line(), std::nullopt);
}

TEST_P(TlsVersion, SendsALargeTextThroughASmallNonBlockingSocket) {
  start();
  const std::string text = random_text(600'000);
  Client client(site, port, {"-quiet", "-" + GetParam()});
  Session session(port);
  session.stop_blocking_with_small_buffer();
  ASSERT_TRUE(session.start_tls());
  while (prot_ssl_force_handshake(session.tls) != 0) ASSERT_TRUE(session.await_socket());

  // A stopped client reads nothing, so 600,000 bytes cannot fit into the small buffer and the send
  // is sure to be cut short.
  client.process().kill(SIGSTOP);
  ASSERT_FALSE(session.send(text));
  client.process().kill(SIGCONT);
  while (prot_flush(session.output) != 0) ASSERT_TRUE(session.await_socket());

  shutdown(session.socket, SHUT_WR);
  // Only the start is compared, which leaves room for anything the client prints once the stream
  // ends.
  EXPECT_TRUE(client.output().starts_with(text));
}

TEST_P(TlsVersion, ReceivesALargeTextWithReadAhead) {
  start();
  const std::string text = random_text(600'000);
  const Client client(site, port, {"-quiet", "-" + GetParam()}, text);
  // Declared before the session so that it outlives it, because the connection reads into this
  // buffer.
  char read_ahead[3000];
  Session session(port);
  session.stop_blocking_with_small_buffer();
  ASSERT_TRUE(session.start_tls());
  ASSERT_EQ(prot_ssl_setbuf(session.tls, read_ahead, sizeof read_ahead), 1);

  std::string received;
  while (received.size() < text.size()) {
    char piece[1000];
    const ssize_t count = prot_read(session.input, piece, sizeof piece);
    ASSERT_TRUE(count > 0 || session.await_socket());
    if (count > 0) received.append(piece, static_cast<size_t>(count));
  }
  // Compared as a truth value to keep a failure from printing both long texts.
  EXPECT_TRUE(received == text);
}

TEST_P(TlsVersion, AsksForNoCertificateUnlessConfigured) {
  site.database.trust(site.authority);
  start();
  EXPECT_EQ(identify(presenting(site.authority.issue({{"CN", "Ann"}}))), "nobody");
}

TEST_P(TlsVersion, RequiresACertificateFromATrustedAuthority) {
  site.database.trust(site.authority);
  start(kClientCertificates);
  EXPECT_EQ(identify(presenting(site.authority.issue({{"CN", "Ann"}}))), "CN=Ann");
  // The subject is the same as in the accepted case, so only the issuer can make the difference.
  EXPECT_EQ(identify(presenting(stranger.issue({{"CN", "Ann"}}))), "refused");
  EXPECT_EQ(identify({}), "refused");
}

TEST_P(TlsVersion, LeavesARejectedCertificateToTheHookAndRequiresNoneWithoutAnAuthority) {
  start(kClientCertificates);
  const Strings bob = presenting(stranger.issue({{"CN", "Bob"}}));
  const auto accept = [](void* argument, PRFileDesc* socket) {
    EXPECT_EQ(PR_GetError(), SEC_ERROR_UNKNOWN_ISSUER);
    const auto& session = *static_cast<Session*>(argument);
    EXPECT_EQ(socket, prot_ssl_fd(session.tls));
    EXPECT_EQ(session.client_name(), "nobody") << "the client has yet to prove that it has the key";
    return SECSuccess;
  };
  EXPECT_EQ(identify(bob, accept), "CN=Bob");
  EXPECT_EQ(identify(bob, [](void*, PRFileDesc*) { return SECFailure; }), "refused");
  EXPECT_EQ(identify(bob), "refused");
  // With no authority trusted, a client without a certificate gets in unnamed; the test above,
  // which trusts one, has it refused.
  EXPECT_EQ(identify({}), "nobody");
}

}  // namespace
}  // namespace drovane::test
