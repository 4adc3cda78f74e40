/*
 * Checks how whole exchanges end: how many outcomes they report, with which text and how soon. A
 * test makes conversations, starts them and reads their outcomes, in most cases after GDisp_Run()
 * has driven the loop they share.
 */
#include <gmock/gmock.h>

#include "conversation.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class SaslExchange : public ::testing::Test {
 protected:
  Conversation& converse(const char* mechanism, const std::string& password = "ann@example.com-secret") {
    return conversations_.emplace_back(loop_, site_.connect(), Credentials{mechanism, "ann", password});
  }

  UserDirectory directory_;
  SaslSite site_{directory_};
  EventLoop loop_;
  // A list, because its elements stay at their addresses when it grows, and the callbacks of a
  // Conversation hold that address. As the last member it is destroyed before the loop and the
  // site.
  std::list<Conversation> conversations_;
};

TEST_F(SaslExchange, AsksForAMissingInitialResponse) {
  Conversation& with = converse("PLAIN");
  Conversation& without = converse("PLAIN");
  with.start();
  without.start(/*with_initial_response=*/false);
  GDisp_Run(loop_);
  EXPECT_EQ(with.challenges, 0U);
  EXPECT_EQ(without.challenges, 1U);
  EXPECT_THAT(without.outcomes, ElementsAre("ann@example.com"));
}

// Each interruption meets each step of each mechanism: 1 + 2 + 1 + 3 = 7 exchanges, 35 for the
// five of them. The outcomes are compared as a whole list, so a second completion fails like a
// missing one, and deleting the socket must report nothing.
TEST_F(SaslExchange, EndsExactlyOnceWhateverHappensAtAnyStep) {
  const std::pair<Conversation::Interruption, Strings> interruptions[] = {
      {[](Conversation& c) { c.send_line("*"); }, {"Invalid base64 string"}},
      {[](Conversation& c) { c.send_line("Zg==Zg=="); }, {"Invalid base64 string"}},
      {[](Conversation& c) { c.send_line(std::string(10'000, 'A')); }, {"network read error"}},
      {&Conversation::hang_up, {"network read error"}},
      {&Conversation::delete_server_socket, {}},
  };
  const std::pair<const char*, size_t> mechanisms[] = {
      {"PLAIN", 1}, {"LOGIN", 2}, {"CRAM-MD5", 1}, {"SCRAM-SHA-256", 3}};
  for (const auto& [interruption, outcomes] : interruptions) {
    for (const auto& [mechanism, challenges] : mechanisms) {
      for (size_t step = 1; step <= challenges; ++step) {
        Conversation& conversation = converse(mechanism);
        conversation.interrupt_at(step, interruption);
        // The withheld response costs one more challenge, which is why PLAIN counts 1 and
        // SCRAM-SHA-256 counts 3.
        conversation.start(/*with_initial_response=*/false);
        GDisp_Run(loop_);
        EXPECT_EQ(conversation.outcomes, outcomes) << mechanism << " at step " << step;
      }
    }
  }
}

TEST_F(SaslExchange, OneThatIsCancelledAtItsLastChallengeAdmitsNobodyLater) {
  const SaslConnection shared = site_.connect();
  const auto converse_on_shared = [&](const Credentials& credentials) -> Conversation& {
    // The deleter does nothing: shared owns the connection, and two conversations drop their
    // pointers to it.
    SaslConnection borrowed(shared.get(), [](sasl_conn_t*) noexcept {});
    return conversations_.emplace_back(loop_, std::move(borrowed), credentials);
  };
  Conversation& cancelled = converse_on_shared({"SCRAM-SHA-256", "ann", "ann@example.com-secret"});
  // With the initial response sent, the second challenge is the last. It carries the server's
  // final message, so the password has been proved by then and only the client's closing answer is
  // missing.
  cancelled.interrupt_at(2, [](Conversation& c) { c.send_line("*"); });
  cancelled.start();
  GDisp_Run(loop_);
  ASSERT_THAT(cancelled.outcomes, ElementsAre("Invalid base64 string"));

  // This makes the victim the connection's user.
  ASSERT_EQ(sasl_checkpass(shared.get(), "bob", 0, "wrong", 0), SASL_BADAUTH);
  Conversation& later = converse_on_shared({"PLAIN", "bob", "wrong"});
  later.start();
  GDisp_Run(loop_);
  EXPECT_THAT(later.outcomes, ElementsAre("The connection was used up by an earlier exchange"));
}

TEST_F(SaslExchange, ReportsAnUndecodableInitialResponseAtOnce) {
  Conversation& conversation = converse("PLAIN");
  // One character is no whole base64 group. The error must be there before the loop has run at
  // all.
  conversation.start_with("PLAIN", "Z");
  EXPECT_THAT(conversation.outcomes, ElementsAre("Invalid base64 string"));
}

TEST_F(SaslExchange, LogsARefusalAtOnceWithoutControlCharactersAndReportsItLate) {
  StderrCapture log;
  Conversation& conversation = converse("PLAIN");
  const unsigned start = GetNowMsecs();
  conversation.start_with("NO\nSUCH", std::nullopt);
  EXPECT_THAT(log.take(), HasSubstr("Account Notice: badlogin: [tag] NO?SUCH SASL(-4)"));
  EXPECT_THAT(conversation.outcomes, IsEmpty());
  GDisp_Run(loop_);
  EXPECT_THAT(conversation.outcomes, ElementsAre(StartsWith("SASL(-4)")));
  // The refusal is logged before the loop runs but reported at least 3000 ms after the start. The
  // unsigned difference stays right if the clock wraps.
  EXPECT_GE(GetNowMsecs() - start, 3000U);
}

TEST_F(SaslExchange, CanBeTornDownDuringTheDelayOrWithTheDispatcher) {
  Conversation& deleted = converse("PLAIN", "wrong");
  deleted.start();
  deleted.delete_server_socket();
  GDisp_Run(loop_);

  converse("PLAIN", "wrong").start();
  converse("CRAM-MD5").start();
  loop_.destroy();
  for (const Conversation& conversation : conversations_) EXPECT_THAT(conversation.outcomes, IsEmpty());
}

}  // namespace
}  // namespace drovane::test
