#include <chrono>
#include <functional>
#include <thread>

#include "site.h"
#include "support/allocation_counter.h"
#include "support/hostile_ldap_server.h"
#include "support/loopback.h"
#include "support/sasl_site.h"

using namespace drovane::test;
using Mode = HostileLdapServer::Mode;

namespace {

const std::string kDefaultDomain = UserDirectory::kDefaultDomain;

// Start-up happens in the children, which keep the directories from hosted domains.
const Options kPlainSite = {{"service.virtualdomain.support", "no"}, {"local.ldapsearchtimeout", "2"}};

std::string bind_as(const std::string& dn, const std::string& password) {
  const char* text = nullptr;
  return verifypass_ldap_byDN(dn.c_str(), password.c_str(), &text) == 0 ? "bound" : text;
}

// Runs `body` in a child, which ends within 30 seconds unless something waits without end; such a child is
// killed, and gives -1.
int outcome_of(const std::function<int()>& body) {
  ChildProcess child(body);
  if (!eventually([&] { return !child.running(); })) return -1;
  return child.wait();
}

void start_verification() { verifypass_init_withoption(nullptr, /*connections=*/1, 10, 10); }

using Clock = std::chrono::steady_clock;

// Runs each of `calls` on a thread of its own, and gives the longest time that one took.
Clock::duration longest_of(const std::vector<std::function<void()>>& calls) {
  std::vector<Clock::duration> taken(calls.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      const Clock::time_point start = Clock::now();
      calls[i]();
      taken[i] = Clock::now() - start;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return *std::ranges::max_element(taken);
}

TEST(BoundedWaits, APasswordBindThatAFrozenDirectoryNeverAnswersEndsAndTheNextLoginSucceeds) {
  Site site(kPlainSite);
  const std::string dn = site.directory.user_dn("ann", kDefaultDomain);
  const std::string password = UserDirectory::password("ann", kDefaultDomain);
  const int outcome = outcome_of([&] {
    start_verification();
    if (bind_as(dn, password) != "bound") return 1;
    site.directory.freeze();
    const std::string unanswered = bind_as(dn, password);
    site.directory.thaw();
    if (unanswered != "Timed out") return 2;
    return log_in("ann", password) == "ann" ? 0 : 3;
  });
  site.directory.thaw();
  EXPECT_EQ(outcome, 0);
}

// The connections for passwords are made at start-up, and connect at their first bind. Five attempts within
// their limits end in a minute; a connect without a limit lasts as long as the kernel tries, over two.
TEST(BoundedWaits, APasswordBindToADirectoryThatNeverTakesTheConnectionEnds) {
  const UnansweredPort directory;
  Options options = kPlainSite;
  options.insert({{"local.authldaphost", Slapd::kHost},
                  {"local.authldapport", std::to_string(directory.number())},
                  {"local.ldapconnecttimeout", "1"}});
  const Site site(options);
  ChildProcess child([] {
    start_verification();
    return bind_as("uid=ann,o=away", "secret") == "Can't contact LDAP server" ? 0 : 1;
  });
  const bool ended = eventually([&] { return !child.running(); }) ||
                     eventually([&] { return !child.running(); }) ||
                     eventually([&] { return !child.running(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(child.wait(), 0);
}

// One login at a time may open a connection; the others must not wait for it beyond their own limit.
TEST(BoundedWaits, ConcurrentLoginsAgainstAFrozenDirectoryEachEndWithinTheirOwnLimit) {
  Site site(kPlainSite);
  const int outcome = outcome_of([&] {
    start_verification();
    site.directory.freeze();
    constexpr int kLogins = 8;
    std::vector<std::function<void()>> logins;
    logins.reserve(kLogins);
    for (int i = 0; i < kLogins; ++i)
      logins.emplace_back([i] { log_in("ann", "guess " + std::to_string(i)); });
    const Clock::duration longest = longest_of(logins);
    site.directory.thaw();
    return longest < 2 * std::chrono::seconds(2) ? 0 : 1;
  });
  site.directory.thaw();
  EXPECT_EQ(outcome, 0);
}

TEST(BoundedWaits, APasswordChangeThatAFrozenDirectoryNeverAnswersEnds) {
  const UserDirectory directory;
  const std::string password = UserDirectory::password("ann", kDefaultDomain);
  const int outcome = outcome_of([&] {
    const SaslSite site(directory, {{"local.ldapsearchtimeout", "2"}});
    const SaslConnection connection = site.connect();
    if (plain_login(connection.get(), plain_message("ann", password)) != SASL_OK) return 1;
    directory.freeze();
    // The name that the login gave, so that the change needs the directory for nothing but the update.
    const int changed = sasl_setpass(connection.get(), "ann@example.com", "changed", 7, nullptr, 0, 0);
    directory.thaw();
    return changed != SASL_OK ? 0 : 2;
  });
  directory.thaw();
  EXPECT_EQ(outcome, 0);
}

// A search time-out of 0 says "none" to the pools, but the library's own requests still end, after 60 s.
TEST(BoundedWaits, WithASearchTimeOutOfZeroTheLibrarysOwnRequestsEnd) {
  const UserDirectory directory;
  const std::string password = UserDirectory::password("ann", kDefaultDomain);
  ChildProcess child([&] {
    const SaslSite site(directory,
                        {{"local.ldapsearchtimeout", "0"}, {"service.virtualdomain.support", "no"}});
    start_verification();
    const SaslConnection connection = site.connect();
    if (plain_login(connection.get(), plain_message("ann", password)) != SASL_OK) return 1;
    directory.freeze();
    const std::string bob = UserDirectory::password("bob", kDefaultDomain);
    longest_of({[&] { log_in("bob", bob); },
                [&] { plain_login(site.connect().get(), plain_message("bob", bob)); },
                [&] { sasl_setpass(connection.get(), "ann@example.com", "changed", 7, nullptr, 0, 0); }});
    return 0;
  });
  const bool ended = eventually([&] { return !child.running(); }) ||
                     eventually([&] { return !child.running(); }) ||
                     eventually([&] { return !child.running(); });
  directory.thaw();
  ASSERT_TRUE(ended);
  EXPECT_EQ(child.wait(), 0);
}

TEST(BoundedWaits, ExitEndsWhileAPasswordBindIsOutstanding) {
  const HostileLdapServer directory(Mode::kBindThenSilent);
  Options options = kPlainSite;
  options.insert(
      {{"local.authldaphost", Slapd::kHost}, {"local.authldapport", std::to_string(directory.port())}});
  const Site site(options);
  const int outcome = outcome_of([&] {
    start_verification();
    if (bind_as("uid=ann,o=away", "secret") != "bound") return 1;
    std::thread([] { bind_as("uid=ann,o=away", "secret"); }).detach();
    // The pool's bind, and two on the connection for passwords.
    if (!eventually([&] { return directory.count("bind") == 3; })) return 2;
    std::exit(0);
  });
  EXPECT_EQ(outcome, 0);
}

TEST(BoundedWaits, ASiteAdministratorsBindAndSearchEndWithinTheirLimits) {
  const struct {
    Mode mode;
    const char* unanswered;
  } cases[] = {{Mode::kSilent, "bind"}, {Mode::kBindThenSilent, "search"}};
  for (const auto& [mode, unanswered] : cases) {
    SCOPED_TRACE(unanswered);
    const HostileLdapServer configuration_directory(mode);
    Options options = kPlainSite;
    options.insert({"local.ldapport", std::to_string(configuration_directory.port())});
    const Site site(options);
    const int outcome = outcome_of([&] {
      start_verification();
      const std::string result = log_in(UserDirectory::kSiteAdmin, UserDirectory::kSiteAdminPassword);
      return result.starts_with("refused: ") ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(configuration_directory.count(unanswered), 1);
  }
}

// A referral among the site administrators may name a server that floods the search with entries; the search
// keeps no more of them than any other search of the library's own.
TEST(BoundedWaits, ASiteAdministratorSearchKeepsLittleOfAFloodingServer) {
  const HostileLdapServer flooding(Mode::kFlood);
  const Site site(kPlainSite);
  site.directory.load(
      "dn: ou=away,o=HalvorneRoot\nobjectClass: referral\nobjectClass: extensibleObject\nref: " +
      flooding.url() + "/o=away\n\n");
  const int outcome = outcome_of([&] {
    start_verification();
    const size_t allocations =
        count_allocations([] { log_in(UserDirectory::kSiteAdmin, UserDirectory::kSiteAdminPassword); });
    return allocations < 20000 ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(flooding.count("search"), 1);
}

}  // namespace
