// What a client may negotiate: protocol versions, renegotiation and the resumption of sessions.
#include <future>

#include "tls/nss_client.h"
#include "tls/tls_server.h"

namespace drovane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const Options kClientCertificates = {{"service.imap.ssl.clientauthenticate", "on"}};

using TlsProtocols = TlsServerTest;

TEST_F(TlsProtocols, ServeOnlyTls12AndTls13ToOpenssl) {
  start();
  const struct {
    std::string version;
    bool served;
  } cases[] = {{"tls1", false}, {"tls1_1", false}, {"tls1_2", true}, {"tls1_3", true}};
  for (const auto& [version, served] : cases) {
    SCOPED_TRACE(version);
    // The client's own floor would hide the server's.
    Client client(site, port, {"-" + version, "-cipher", "DEFAULT@SECLEVEL=0"});
    Session session(port);
    ASSERT_TRUE(session.start_tls());
    EXPECT_EQ(prot_ssl_force_handshake(session.tls) == 0, served);
    session.end_tls();
    EXPECT_EQ(client.output().find("New, TLSv1.") != std::string::npos, served);
  }
}

TEST_F(TlsProtocols, ServeOnlyTls12AndTls13ToNss) {
  start();
  const struct {
    SSLVersionRange versions;
    bool served;
  } cases[] = {
      {{SSL_LIBRARY_VERSION_3_0, SSL_LIBRARY_VERSION_3_0}, false},
      {{SSL_LIBRARY_VERSION_TLS_1_0, SSL_LIBRARY_VERSION_TLS_1_1}, false},
      {{SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_2}, true},
  };
  for (const auto& [versions, served] : cases) {
    SCOPED_TRACE(versions.max);
    auto dialogue = std::async(std::launch::async, [&, versions = versions] {
      const NssClient client(port, versions);
      // A suite that SSL 3.0 can use, and that the cipher list names.
      SSL_CipherPrefSet(client.socket(), TLS_RSA_WITH_3DES_EDE_CBC_SHA, PR_TRUE);
      return client.handshake() && client.send("ping\n") ? client.line() : std::nullopt;
    });
    Session session(port);
    ASSERT_TRUE(session.start_tls());
    EXPECT_EQ(prot_ssl_force_handshake(session.tls) == 0, served);
    if (served && session.line() == "ping\n") session.send("pong\n");
    session.end_tls();
    EXPECT_EQ(dialogue.get(), served ? std::optional<std::string>("pong\n") : std::nullopt);
  }
}

// Each renegotiation would cost the server a private-key operation, and could swap the client's certificate.
TEST_F(TlsProtocols, RefuseARenegotiationAndKeepTheFirstCertificate) {
  site.database.trust(site.authority);
  site.database.add_with_key(site.authority.issue({{"CN", "Ann"}}), "Ann");
  site.database.add_with_key(site.authority.issue({{"CN", "Bob"}}), "Bob");
  start(kClientCertificates);

  auto dialogue = std::async(std::launch::async, [&] {
    NssClient client(port, {SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_2},
                     site.database.password());
    client.present("Ann");
    Strings heard;
    if (!client.handshake() || !client.send("who?\n")) return heard;
    heard.push_back(client.line().value_or("nothing"));
    client.present("Bob");
    heard.emplace_back(client.renegotiate() ? "renegotiated" : "refused");
    if (!client.send("who now?\n")) return heard;
    if (auto answer = client.line()) heard.push_back(*answer);
    return heard;
  });
  Session session(port);
  prot_settimeout(session.input, 10);
  ASSERT_TRUE(session.start_tls());
  ASSERT_EQ(prot_ssl_force_handshake(session.tls), 0);
  while (session.line() && session.send(session.client_name() + "\n")) continue;
  session.end_tls();
  close(session.socket);
  EXPECT_THAT(dialogue.get(), testing::ElementsAre("CN=Ann\n", "refused"));
}

}  // namespace
}  // namespace drovane::test
