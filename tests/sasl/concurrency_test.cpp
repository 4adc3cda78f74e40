/*
 * Logs users in from several threads against one shared site while something changes under them:
 * in the first test what is cached of the users, in the second the configured mechanism list. Each
 * login takes a connection of its own from site.connect(), so the threads share the site but no
 * connection.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/sasl_site.h"

namespace drovane::test {
namespace {

TEST(SaslConcurrency, NoThreadBecomesAnotherUserWhileTheCachesChurn) {
  constexpr int kUsers = 20;
  const UserDirectory directory;
  std::string ldif;
  for (int i = 0; i < kUsers; ++i) ldif += directory.user_ldif("user" + std::to_string(i), "hosted.org");
  directory.load(ldif);
  const SaslSite site(directory, {{"service.authcachesize", "4"}});

  constexpr int kThreads = 8;
  // Declared after the directory and the site, so it is destroyed first: std::jthread joins in its
  // destructor, while both still exist.
  std::vector<std::jthread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&site, &directory, thread] {
      for (int round = 0; round < 60; ++round) {
        // Sixty rounds take each thread three times through the 20 users. Thread 1 reaches user1
        // in round 14, (7 + 14) % 20, and thread 3 starts there, 21 % 20.
        const std::string uid = "user" + std::to_string((thread * 7 + round) % kUsers);
        const std::string login = uid + "@hosted.org";
        const SaslConnection connection = site.connect();
        ASSERT_EQ(
            plain_login(connection.get(), plain_message(login, UserDirectory::password(uid, "hosted.org"))),
            SASL_OK);
        const void* name = nullptr;
        sasl_getprop(connection.get(), SASL_USERNAME, &name);
        ASSERT_EQ(static_cast<const char*>(name), login);
        // What other threads hold of the user is dropped under them.
        if (round % 10 == 0) {
          saslglue_uncachepass(site.glue, directory.user_dn(uid, "hosted.org").c_str(),
                               UserDirectory::password(uid, "hosted.org").c_str());
        }
      }
    });
  }
}

// What the glue keeps of the configuration must follow a change that lands while other threads log in.
TEST(SaslConcurrency, AChangeOfTheConfigurationDuringLoginsCountsForTheNextConnection) {
  const UserDirectory directory;
  SaslSite site(directory);
  const std::string message = plain_message("ann", UserDirectory::password("ann", "example.com"));
  constexpr int kThreads = 4;
  std::vector<std::jthread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&site, &message] {
      for (int round = 0; round < 40; ++round) {
        EXPECT_EQ(plain_login(site.connect().get(), message), SASL_OK);
      }
    });
  }
  for (int round = 0; round < 40; ++round) {
    // Both lists contain PLAIN, so a login has to succeed whichever one it meets.
    site.instance.set({{"sasl.default.mech_list", round % 2 ? "PLAIN LOGIN" : "LOGIN PLAIN"}});
  }
  // Clearing joins the threads, so the last change lands with no login under way.
  threads.clear();

  site.instance.set({{"sasl.default.mech_list", "LOGIN"}});
  const SaslConnection connection = site.connect();
  const char* list = "";
  sasl_listmech(connection.get(), nullptr, " ", " ", " ", &list, nullptr, nullptr);
  EXPECT_STREQ(list, " LOGIN ");
  EXPECT_NE(plain_login(connection.get(), message), SASL_OK);
}

}  // namespace
}  // namespace drovane::test
