/*
 * These tests check that forked worker processes share the TLS sessions of one cache. The parent
 * makes the cache and holds the listening port; for each visit it forks a worker, which attaches
 * to the cache, sets up TLS, serves one connection and exits. A session saved by one client is
 * then offered to another worker, so it can be resumed only through what the processes share. The
 * last two tests cover workers that start at the same time and a cache that cannot be made.
 */
#include <drovane/sslinit.h>

#include "support/stderr_capture.h"
#include "tls/tls_server.h"

namespace drovane::test {
namespace {

using testing::HasSubstr;

class TlsWorkers : public TlsServerTest {
 protected:
  static bool start_worker() {
    return sslinit_inherit_cache("imap") == 0 && prot_ssl_init("imap", nullptr) == 0;
  }

  // What a client prints of its connection to a worker that is forked for it.
  std::string visit(Strings arguments, bool invalidate = false, const std::string& version = "tls1_2") {
    // Forked before the client starts; it inherits the configuration and the listening port and
    // waits there. Status 1 means that it could not start, 2 that the handshake or the greeting
    // failed.
    ChildProcess worker([&] {
      if (!start_worker()) return 1;
      Session session(port);
      return session.start_tls() && greet(session, invalidate) ? 0 : 2;
    });
    arguments.emplace_back("-" + version);
    Client client(site, port, arguments);
    const int status = worker.wait();
    // The text for a failed worker contains nothing that the tests look for, so their match fails
    // and shows the status.
    return status == 0 ? client.output() : "the worker ended with " + std::to_string(status);
  }

  // Has to run before the first visit, as the workers get both the configuration and the cache
  // from this process.
  void start_parent() {
    site.database.trust(site.authority);
    instance.emplace(site.options({{"service.imap.ssl.clientauthenticate", "on"},
                                   {"service.imap.ssl.cachedir", site.files.path("made on demand")}}));
    ASSERT_EQ(make_parent_cache(), 0);
  }
};

class TlsWorkersByVersion : public TlsWorkers, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(, TlsWorkersByVersion, testing::Values("tls1_2", "tls1_3"),
                         [](const auto& version) { return version.param; });

TEST_P(TlsWorkersByVersion, ResumeEachOthersSessions) {
  start_parent();
  const std::string saved = site.files.path("session");
  const std::string version = GetParam() == "tls1_2" ? "TLSv1.2" : "TLSv1.3";
  Strings first = presenting(site.authority.issue({{"CN", "Ann"}}));
  first.insert(first.end(), {"-sess_out", saved});

  EXPECT_THAT(visit(first, false, GetParam()), HasSubstr("New, " + version));
  for (int worker = 0; worker < 2; ++worker) {
    // This client presents no certificate, so the name in the welcome can only come from the
    // resumed session. Both rounds offer the same saved session, each to a new worker.
    EXPECT_THAT(visit({"-sess_in", saved}, false, GetParam()),
                testing::AllOf(HasSubstr("Reused, " + version), HasSubstr("welcome CN=Ann")));
  }
}

// Under TLS 1.2 a session is one entry of the cache, which its invalidation removes for every worker.
TEST_F(TlsWorkers, ResumeEachOthersTls12SessionsUntilOneIsInvalidated) {
  start_parent();

  const std::string saved = site.files.path("session");
  Strings first = presenting(site.authority.issue({{"CN", "Ann"}}));
  // Carries the certificate as well, because the last visit is expected to end in a full
  // handshake, where the server asks for it again.
  Strings again = first;
  first.insert(first.end(), {"-sess_out", saved});
  again.insert(again.end(), {"-sess_in", saved});

  EXPECT_THAT(visit(first), HasSubstr("New, TLSv1.2"));
  EXPECT_THAT(visit({"-sess_in", saved}, /*invalidate=*/true),
              testing::AllOf(HasSubstr("Reused, TLSv1.2"), HasSubstr("welcome CN=Ann")));
  EXPECT_THAT(visit(again), HasSubstr("New, TLSv1.2"));
}

TEST_F(TlsWorkers, StartTogetherDespiteSharingThePasswordFile) {
  // Without a database set-up fails silently, so a process can repeat it without being told that
  // it runs only once. The results are ignored; a single logged line from any of the 4 × 200 calls
  // fails the test.
  instance.emplace(site.options({{"service.imap.ssl.certdb.path", "none"}}));
  StderrCapture log;
  constexpr int kWorkers = 4;
  std::vector<ChildProcess> workers;
  // Keeps the vector from moving its elements as it grows.
  workers.reserve(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([] {
      for (int round = 0; round < 200; ++round) prot_ssl_init("imap", nullptr);
      return 0;
    });
  }
  for (ChildProcess& worker : workers) EXPECT_EQ(worker.wait(), 0);
  EXPECT_EQ(log.take(), "");
}

TEST_F(TlsWorkers, ReportACacheThatIsNotThere) {
  // /dev/null is no directory, so a cache below it can be neither found nor created.
  instance.emplace(site.options({{"service.imap.ssl.cachedir", "/dev/null/cache"}}));
  StderrCapture log;
  EXPECT_EQ(sslinit_inherit_cache("imap"), -1);
  EXPECT_THAT(log.take(), HasSubstr("Error: Inherit session ID cache failed for imap service ["));
  EXPECT_EQ(sslinit_init_cache("imap"), -1);
  EXPECT_THAT(log.take(), HasSubstr("Error: Create session ID cache failed for imap service ["));
}

}  // namespace
}  // namespace drovane::test
