// What a client may negotiate: protocol versions, renegotiation and the resumption of sessions.
#include <filesystem>
#include <future>

#include "tls/nss_client.h"
#include "tls/tls_server.h"

namespace drovane::test {
namespace {

using testing::HasSubstr;

const Options kClientCertificates = {{"service.imap.ssl.clientauthenticate", "on"}};

using TlsProtocols = TlsServerTest;

// Both ends must agree: the server's handshake result and the line "New, TLSv1." in the client's
// output, which fits TLS 1.2 as well as TLS 1.3.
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
    // Client and server each block until the other answers, so the client needs its own thread.
    // The lambda holds its own copy of `versions`.
    auto dialogue = std::async(std::launch::async, [&, versions = versions] {
      const NssClient client(port, versions);
      // A suite that SSL 3.0 can use, and that the cipher list names.
      SSL_CipherPrefSet(client.socket(), TLS_RSA_WITH_3DES_EDE_CBC_SHA, PR_TRUE);
      return client.handshake() && client.send("ping\n") ? client.line() : std::nullopt;
    });
    Session session(port);
    ASSERT_TRUE(session.start_tls());
    EXPECT_EQ(prot_ssl_force_handshake(session.tls) == 0, served);
    // For a refused version `served` stops the evaluation, and no line is awaited.
    if (served && session.line() == "ping\n") session.send("pong\n");
    session.end_tls();
    EXPECT_EQ(dialogue.get(), served ? std::optional<std::string>("pong\n") : std::nullopt);
  }
}

// Each renegotiation would cost the server a private-key operation, and could swap the client's certificate.
TEST_F(TlsProtocols, RefuseARenegotiationAndKeepTheFirstCertificate) {
  site.database.trust(site.authority);
  // NssClient shares the NSS of this process, so the certificates it presents have to be in the
  // server's own database.
  site.database.add_with_key(site.authority.issue({{"CN", "Ann"}}), "Ann");
  site.database.add_with_key(site.authority.issue({{"CN", "Bob"}}), "Bob");
  start(kClientCertificates);

  auto dialogue = std::async(std::launch::async, [&] {
    // Limited to TLS 1.2, since TLS 1.3 has no renegotiation.
    NssClient client(port, {SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_2},
                     site.database.password());
    client.present("Ann");
    Strings heard;
    if (!client.handshake() || !client.send("who?\n")) return heard;
    heard.push_back(client.line().value_or("nothing"));
    client.present("Bob");
    heard.emplace_back(client.renegotiate() ? "renegotiated" : "refused");
    // Whether this send fails or merely gets no answer, the list ends with "refused". A third
    // element would mean that the connection outlived the attempt.
    if (!client.send("who now?\n")) return heard;
    if (auto answer = client.line()) heard.push_back(*answer);
    return heard;
  });
  Session session(port);
  // Bounds the wait for input, so that a client that falls silent cannot hang the loop below.
  prot_settimeout(session.input, 10);
  ASSERT_TRUE(session.start_tls());
  ASSERT_EQ(prot_ssl_force_handshake(session.tls), 0);
  while (session.line() && session.send(session.client_name() + "\n")) continue;
  session.end_tls();
  // Closed before get(), which waits for the client's thread: a client still reading then sees the
  // end of the connection.
  close(session.socket);
  EXPECT_THAT(dialogue.get(), testing::ElementsAre("CN=Ann\n", "refused"));
}

// Each visit is one complete connection, and the client's output tells whether its session was new
// or reused. The hook accepts whatever certificate it is shown and counts its calls, so a test can
// also tell whether a rejected certificate was judged again.
class TlsResumption : public TlsServerTest, public testing::WithParamInterface<std::string> {
 protected:
  // What the client prints of a connection on which the server greets it.
  std::string visit(Strings arguments, bool invalidate = false) {
    arguments.push_back("-" + GetParam());
    Client client(site, port, arguments);
    {
      // The inner block destroys the session before the client's output is collected.
      Session session(port);
      if (!session.start_tls()) return "not started";
      prot_ssl_set_badcerthook(session.tls, count_and_accept, &hook_calls);
      greet(session, invalidate);
    }
    return client.output();
  }

  // Static, because the hook is a plain function pointer; the counter comes in through the
  // argument.
  static SECStatus count_and_accept(void* calls, PRFileDesc* /*socket*/) {
    ++*static_cast<int*>(calls);
    return SECSuccess;
  }

  // The arguments that present a certificate and keep the session under `name`, or resume it.
  Strings first(const IssuedCertificate& certificate, const std::string& name) const {
    Strings arguments = presenting(certificate);
    arguments.insert(arguments.end(), {"-sess_out", site.files.path(name)});
    return arguments;
  }
  // Resumes the session kept under `name`, when the client was given one to keep.
  Strings again(const std::string& name, Strings arguments = {}) const {
    const std::string saved = site.files.path(name);
    // A client that was given no session may have left no file. The visit then goes ahead without
    // one and shows up as "New", which is the outcome such a test expects.
    if (std::filesystem::exists(saved)) arguments.insert(arguments.end(), {"-sess_in", saved});
    return arguments;
  }

  // Turns the client's flag into the name that it prints.
  std::string version() const { return GetParam() == "tls1_2" ? "TLSv1.2" : "TLSv1.3"; }

  int hook_calls = 0;
  const CertificateAuthority stranger{{{"CN", "Stranger"}}};
};

INSTANTIATE_TEST_SUITE_P(, TlsResumption, testing::Values("tls1_2", "tls1_3"),
                         [](const auto& version) { return version.param; });

TEST_P(TlsResumption, ResumesASessionWithTheCertificateThatBeganIt) {
  site.database.trust(site.authority);
  start(kClientCertificates);
  EXPECT_THAT(visit(first(site.authority.issue({{"CN", "Ann"}}), "ann")), HasSubstr("New, " + version()));
  for (int time = 0; time < 2; ++time) {
    // No certificate is presented on these visits, so the name in the greeting can only come from
    // the resumed session. The second round shows that resuming does not use the session up.
    EXPECT_THAT(visit(again("ann")),
                testing::AllOf(HasSubstr("Reused, " + version()), HasSubstr("welcome CN=Ann")));
  }
  // The authority is trusted, so the hook was not needed even for the first visit.
  EXPECT_EQ(hook_calls, 0);
}

// The hook's verdict holds for its connection alone: a resumed session would skip it.
TEST_P(TlsResumption, NeverResumesASessionThatOnlyTheHookAccepted) {
  site.database.trust(site.authority);
  start(kClientCertificates);
  const IssuedCertificate bob = stranger.issue({{"CN", "Bob"}});
  EXPECT_THAT(visit(first(bob, "bob")), HasSubstr("welcome CN=Bob"));
  EXPECT_EQ(hook_calls, 1);
  // Bob's certificate is presented again because a full handshake asks for it anew. The count of 2
  // confirms that the hook had to decide a second time.
  EXPECT_THAT(visit(again("bob", presenting(bob))),
              testing::AllOf(HasSubstr("New, " + version()), HasSubstr("welcome CN=Bob")));
  EXPECT_EQ(hook_calls, 2);
}

TEST_P(TlsResumption, ResumesNoSessionThatWasInvalidatedBeforeTheFirstOutput) {
  start();
  // The session is invalidated on the server's side, while the client may still have saved it.
  // Offering it on the next visit must lead to a full handshake.
  EXPECT_THAT(visit({"-sess_out", site.files.path("session")}, /*invalidate=*/true),
              HasSubstr("New, " + version()));
  EXPECT_THAT(visit(again("session")), HasSubstr("New, " + version()));
}

}  // namespace
}  // namespace drovane::test
