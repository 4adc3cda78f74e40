// A session resumes until it is older than `sessiontimeout`, whichever process serves it.
#include <drovane/sslinit.h>
#include <sslerr.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tls/tls_server.h"

namespace drovane::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using Clock = std::chrono::system_clock;

constexpr auto kTimeOut = 3s;

// Who serves the connections: this process, or a worker forked for each, which attaches to the parent's
// session cache by sslinit_inherit_cache() or by prot_ssl_init() alone.
enum class Server { kOneProcess, kInheritingWorker, kWorker };

std::string name_of(Server server) {
  switch (server) {
    case Server::kOneProcess: return "OneProcess";
    case Server::kInheritingWorker: return "InheritingWorkers";
    case Server::kWorker: return "Workers";
  }
  return "";
}

void PrintTo(Server server, std::ostream* out) { *out << name_of(server); }

class TlsSessionLifetime : public TlsServerTest,
                           public testing::WithParamInterface<std::tuple<std::string, Server>> {
 protected:
  void SetUp() override {
    site.database.trust(site.authority);
    Options options = {{"service.imap.ssl.clientauthenticate", "on"},
                       {"service.imap.ssl.ssl3.sessiontimeout", std::to_string(kTimeOut.count())}};
    if (server() == Server::kOneProcess) return start(options);

    options.insert({"service.imap.ssl.cachedir", site.files.path("made by the parent")});
    instance.emplace(site.options(options));
    ASSERT_EQ(make_parent_cache(), 0);
  }

  const std::string& version() const { return std::get<0>(GetParam()); }
  Server server() const { return std::get<1>(GetParam()); }

  // "new" or "resumed" when the server greeted the client by its certificate, else "ended".
  std::string visit(Strings arguments) {
    arguments.push_back("-" + version());
    std::optional<ChildProcess> worker;
    if (server() != Server::kOneProcess) worker.emplace([&] { return start_worker() && serve() ? 0 : 1; });
    Client client(site, port, arguments);
    if (worker) {
      worker->wait();
    } else {
      serve();
    }
    const std::string output = client.output();
    if (output.find("welcome CN=Ann") == std::string::npos) return "ended";
    return output.find("Reused, ") != std::string::npos ? "resumed" : "new";
  }

  bool start_worker() const {
    return (server() == Server::kWorker || sslinit_inherit_cache("imap") == 0) &&
           prot_ssl_init("imap", nullptr) == 0;
  }

  bool serve() const {
    Session session(port);
    return session.start_tls() && greet(session);
  }

  // Presents Ann's certificate, resumes the session in `saved` when there is one, and keeps the session that
  // the client has afterwards in `kept`.
  Strings as_ann(const std::string& saved = "", const std::string& kept = "") const {
    Strings arguments = presenting(*ann);
    if (std::filesystem::exists(saved)) arguments.insert(arguments.end(), {"-sess_in", saved});
    if (!kept.empty()) arguments.insert(arguments.end(), {"-sess_out", kept});
    return arguments;
  }

  std::optional<IssuedCertificate> ann = site.authority.issue({{"CN", "Ann"}});
};

INSTANTIATE_TEST_SUITE_P(
    , TlsSessionLifetime,
    testing::Combine(testing::Values("tls1_2", "tls1_3"),
                     testing::Values(Server::kOneProcess, Server::kInheritingWorker, Server::kWorker)),
    [](const auto& test) { return std::get<0>(test.param) + name_of(std::get<1>(test.param)); });

// The client keeps the ticket of each resumed connection, as a TLS 1.3 client does: the session still ends
// when the handshake that began it is older than the time-out. Every other connection offers first a key
// share that NSS does not take, which makes it ask for a second ClientHello.
TEST_P(TlsSessionLifetime, ResumesASessionUntilItIsOlderThanTheTimeOut) {
  std::string latest = site.files.path("session 0");
  ASSERT_EQ(visit(as_ann("", latest)), "new");
  const Clock::time_point begun = Clock::now();

  std::string verdict;
  int tries = 0;
  EXPECT_TRUE(eventually([&] {
    const std::string kept = site.files.path("session " + std::to_string(++tries));
    const Clock::duration age = Clock::now() - begun;
    Strings arguments = as_ann(latest, kept);
    if (tries % 2 == 0) arguments.insert(arguments.end(), {"-groups", "X448:P-256"});
    verdict = visit(arguments);
    if (verdict == "resumed") {
      EXPECT_LT(age, kTimeOut + 1s) << "resumed a session of " << std::chrono::duration<double>(age).count()
                                    << " s";
      if (std::filesystem::exists(kept)) latest = kept;
    }
    return verdict != "resumed" || age >= kTimeOut + 1s;
  }));
  EXPECT_GT(tries, 1) << "a young session was not resumed";
  EXPECT_EQ(verdict, "ended");

  // NSS cannot fall back from a resumption that it has accepted, so the connection ends. A TLS 1.2 session is
  // out of the cache then; a TLS 1.3 ticket cannot be taken back, and only a client without it starts afresh.
  EXPECT_EQ(visit(as_ann(latest)), version() == "tls1_2" ? "new" : "ended");
  EXPECT_EQ(visit(as_ann()), "new");
}

// A certificate that has expired since the session began is checked again once the session has timed out.
TEST_P(TlsSessionLifetime, ChecksTheCertificateAgainWhenTheSessionHasTimedOut) {
  const Clock::time_point expiry = Clock::now() + 2s;
  ann = site.authority.issue_until({{"CN", "Ann"}}, expiry);
  const std::string saved = site.files.path("session");
  ASSERT_EQ(visit(as_ann("", saved)), "new");
  std::string verdict;
  EXPECT_TRUE(eventually([&] { return (verdict = visit(as_ann(saved))) != "resumed"; }));
  EXPECT_EQ(verdict, "ended");

  std::this_thread::sleep_until(expiry + 1s);
  EXPECT_EQ(visit(as_ann(saved)), "ended");
  EXPECT_EQ(visit(as_ann()), "ended");
}

class TlsOutlivedSession : public TlsServerTest, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(, TlsOutlivedSession, testing::Values("tls1_2", "tls1_3"),
                         [](const auto& version) { return version.param; });

// Whichever call of the daemon's runs the handshake fails, and the client's first command stays unread.
TEST_P(TlsOutlivedSession, EndsTheConnectionBeforeAnythingIsReadOrWritten) {
  site.database.trust(site.authority);
  start({{"service.imap.ssl.clientauthenticate", "on"}, {"service.imap.ssl.ssl3.sessiontimeout", "1"}});
  const Strings ann = presenting(site.authority.issue({{"CN", "Ann"}}));
  const struct {
    std::string first_call;
    std::function<bool(const Session&)> succeeds;
  } cases[] = {
      {"handshake", [](const Session& session) { return prot_ssl_force_handshake(session.tls) == 0; }},
      {"read", [](const Session& session) { return session.line().has_value(); }},
      {"write", [](const Session& session) { return session.send("welcome\n"); }},
      {"handshake without blocking",
       [](const Session& session) {
         session.stop_blocking_with_small_buffer();
         prot_settimeout(session.input, 0);
         while (prot_ssl_force_handshake(session.tls) != 0) {
           if (errno != EAGAIN || !session.await_socket()) return false;
         }
         return true;
       }},
  };
  for (const auto& row : cases) {
    Strings keep = ann;
    keep.insert(keep.end(), {"-sess_out", site.files.path(row.first_call), "-" + GetParam()});
    Client client(site, port, keep);
    {
      Session session(port);
      ASSERT_TRUE(session.start_tls() && greet(session));
    }
    ASSERT_THAT(client.output(), HasSubstr("welcome CN=Ann"));
  }
  std::this_thread::sleep_until(Clock::now() + 2s);

  for (const auto& [first_call, succeeds] : cases) {
    SCOPED_TRACE(first_call);
    Strings again = ann;
    again.insert(again.end(), {"-sess_in", site.files.path(first_call), "-" + GetParam()});
    Client client(site, port, again, "a LOGIN ann secret\n");
    Session session(port);
    prot_settimeout(session.input, 10);
    ASSERT_TRUE(session.start_tls());

    EXPECT_FALSE(succeeds(session));
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(PR_GetError(), SSL_ERROR_SESSION_NOT_FOUND);
    EXPECT_EQ(session.line(), std::nullopt);
    EXPECT_FALSE(session.send("welcome\n"));
    EXPECT_EQ(prot_ssl_force_handshake(session.tls), -1);
    EXPECT_EQ(session.client_name(), "nobody");
    session.end_tls();
    close(session.socket);
    const std::string output = client.output();
    EXPECT_THAT(output, HasSubstr("Reused, "));
    EXPECT_THAT(output, testing::Not(HasSubstr("welcome")));
  }
}

// RFC 8446 forbids a client to offer a ticket first in its second ClientHello, or another one than in its
// first, but NSS resumes it then, and hides the token that says when its session began. A ticket from a
// resumed connection is younger than its session, and so is one of a new session of somebody else's.
TEST_F(TlsServerTest, RefusesAnOldSessionWhoseTicketOnlyTheSecondClientHelloOffers) {
  site.database.trust(site.authority);
  start({{"service.imap.ssl.clientauthenticate", "on"}, {"service.imap.ssl.ssl3.sessiontimeout", "8"}});
  const auto visit = [&](const IssuedCertificate& certificate, Strings arguments) {
    const Strings presented = presenting(certificate);
    arguments.insert(arguments.begin(), presented.begin(), presented.end());
    arguments.insert(arguments.end(), {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"});
    Client client(site, port, arguments);
    {
      Session session(port);
      EXPECT_TRUE(session.start_tls() && greet(session));
    }
    return client.output();
  };
  const IssuedCertificate ann = site.authority.issue({{"CN", "Ann"}});
  const std::string begun = site.files.path("begun");
  const std::string resumed = site.files.path("resumed");
  const std::string bobs = site.files.path("Bob's");
  const Clock::time_point first_handshake = Clock::now();
  ASSERT_THAT(visit(ann, {"-sess_out", begun}), HasSubstr("welcome CN=Ann"));
  std::this_thread::sleep_until(first_handshake + 5s);
  ASSERT_THAT(visit(ann, {"-sess_in", begun, "-sess_out", resumed}), HasSubstr("Reused, "));
  std::this_thread::sleep_until(first_handshake + 9s);
  ASSERT_THAT(visit(site.authority.issue({{"CN", "Bob"}}), {"-sess_out", bobs}), HasSubstr("welcome CN=Bob"));

  for (const Strings& first_hello : {Strings{}, Strings{bobs}}) {
    SCOPED_TRACE(first_hello.empty() ? "no ticket first" : "Bob's ticket first");
    const TempDir files;
    Strings command = {"python3", DROVANE_TLS_TEST_DIR "/second_hello_resumer.py",
                       std::to_string(port.number()), resumed};
    command.insert(command.end(), first_hello.begin(), first_hello.end());
    ChildProcess client(command, files.path("output"));
    Session session(port);
    ASSERT_TRUE(session.start_tls());
    EXPECT_EQ(prot_ssl_force_handshake(session.tls), -1);
    EXPECT_EQ(PR_GetError(), SSL_ERROR_SESSION_NOT_FOUND);
    EXPECT_EQ(session.client_name(), "nobody");
    session.end_tls();
    close(session.socket);
    client.wait();
    EXPECT_EQ(read_file(files.path("output")), "finished\n");
  }
}

}  // namespace
}  // namespace drovane::test
