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
  std::vector<std::jthread> threads;
  threads.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&site, &directory, thread] {
      for (int round = 0; round < 60; ++round) {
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

}  // namespace
}  // namespace drovane::test
