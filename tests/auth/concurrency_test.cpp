/*
 * Runs many logins at once and checks that each gets the record of its own user. Eight threads
 * share one library, one directory and one pool, and mix ordinary logins with wrong passwords,
 * administrators and refreshes of the configuration. Every uid exists in two domains, so a record
 * handed to the wrong login shows in its DN, address and id.
 */
#include <drovane/administrators.h>

#include <random>
#include <thread>

#include "site.h"

using namespace drovane::test;

namespace {

constexpr unsigned kThreads = 8;
constexpr unsigned kUids = 24;
constexpr int kRounds = 150;
const std::string kDomains[] = {"example.com", "hosted.org"};

void expect_own_record(const UserDirectory& directory, const std::string& uid, const std::string& domain) {
  const std::string address = uid + "@" + domain;
  const verifypass_req request = {};
  userattrs* attrs = nullptr;
  const char* text = nullptr;
  ASSERT_EQ(verifypass(address.c_str(), &request, &attrs, UserDirectory::password(uid, domain).c_str(), -1, 0,
                       &text),
            0)
      << text;
  EXPECT_EQ(attrs->ldap_dn, directory.user_dn(uid, domain));
  EXPECT_EQ(attrs->attrvals[0][0], address);
  EXPECT_EQ(take_id(attrs), domain == UserDirectory::kDefaultDomain ? uid : address);
}

TEST(ConcurrentVerification, NobodyGetsAnotherUsersRecordFromACacheThatIsFarTooSmall) {
  static const char* const kExtra[] = {"mail", nullptr};
  Site site;
  std::string users;
  for (unsigned i = 0; i < kUids; ++i) {
    for (const std::string& domain : kDomains)
      users += site.directory.user_ldif("u" + std::to_string(i), domain);
  }
  site.directory.load(users);
  verifypass_init_withoption(kExtra, 3, 4, 900);
  const UserDirectory::Pool pool = site.directory.make_pool();
  const std::string ops = site.directory.user_dn("ops", "example.com");

  const auto work = [&](unsigned seed) {
    std::minstd_rand random(seed);
    for (int round = 0; round < kRounds; ++round) {
      // Every other login is one of two users', whose entries are in use while the others push them out.
      const std::string uid = "u" + std::to_string(round % 2 ? 0 : random() % kUids);
      expect_own_record(site.directory, uid, kDomains[random() % std::size(kDomains)]);
      if (round % 25 != 0) continue;
      // A bare uid belongs to the default domain, so the password of its namesake in hosted.org
      // must fail, even when that user's login is cached.
      EXPECT_EQ(log_in(uid, UserDirectory::password(uid, "hosted.org")), "refused: Password incorrect");
      EXPECT_EQ(log_in("admin", UserDirectory::kSiteAdminPassword), "admin");
      EXPECT_TRUE(login_is_QRMadmin(ops.c_str(), pool.get()));
      config_refresh(site.instance.cache());
    }
  };
  // Declared last, so that the threads are joined before the lambda, the pool and the site that
  // they use are destroyed.
  std::vector<std::jthread> threads;
  // Seeds begin at 1 because this generator turns 0 into 1, which would give two threads the same
  // sequence.
  for (unsigned seed = 1; seed <= kThreads; ++seed) threads.emplace_back(work, seed);
}

}  // namespace
