/*
 * Checks ASock_SendDynamic with sources that lend their bytes, copy them or write them to the
 * descriptor themselves. Most tests fill a TextSource, send it through send_to_the_end() and
 * compare what the peer got with the source's text. The source keeps its own offset between calls,
 * so a send that stopped early can be resumed with the same source.
 */
#include "net/connection.h"

namespace drovane::test {
namespace {

using enum TextSource::Way;
using ::testing::_;
using ::testing::ElementsAre;

// Returns what the peer receives.
std::string send_to_the_end(const Connection& c, TextSource& source) {
  std::string received;
  WaitingFor* wait = nullptr;
  int result;
  // Emptying the peer has to come before the wait: this thread is the only reader, so waiting for
  // room first could last for ever.
  while ((result = ASock_SendDynamic(c.sock, &source, &wait)) == ASOCK_WOULDBLOCK) {
    received += c.peer_receives();
    WaitingFor_Wait(wait);
  }
  EXPECT_EQ(result, 0);
  return received + c.peer_receives();
}

TEST(DynamicSend, DeliversTheBufferedOutputAndTheStreamFromEveryKindOfSource) {
  // The direct way always comes with another one, because a source that can only write for itself
  // is a programming error.
  for (const int ways : std::vector<int>{kRead, kLend, kRead | kLend, kRead | kDirect, kLend | kDirect}) {
    for (const size_t size : {0u, 100u, 8192u, 8193u, 100000u}) {
      for (const size_t step : {700u, 30000u}) {
        for (const size_t held : {0u, 20u, 30000u}) {
          SCOPED_TRACE(::testing::PrintToString(std::tuple(ways, size, step, held)));
          const Connection c;
          TextSource source(numbered_text(size), ways, step);
          c.buffer(numbered_text(held, 'h'));
          ASSERT_EQ(send_to_the_end(c, source), numbered_text(held, 'h') + source.text);
          unsigned written = 0;
          ASock_GetIOStatistics(c.sock, nullptr, &written);
          EXPECT_EQ(written, held + size);
          // Shorter texts may or may not go through the direct callback, so nothing is asked of
          // them here.
          if (size > 8192) {
            EXPECT_EQ(source.direct_calls > 0, (ways & kDirect) != 0);
          }
        }
      }
    }
  }
}

TEST(DynamicSend, SendsAShortStreamInOneCallAndNeverBypassesAHook) {
  Recorder hook;
  const Connection c;
  ASock_SetTelemetryHook(c.sock, &hook);
  TextSource brief("stream", kRead);
  c.buffer("held ");
  send_to_the_end(c, brief);
  // A single call with the marker and one joined piece shows that held output and stream left
  // together.
  EXPECT_THAT(hook.calls, ElementsAre(ElementsAre(_, "held stream")));

  // The source offers the direct way, but bytes written that way would never reach the hook.
  TextSource direct(numbered_text(50000), kLend | kDirect);
  send_to_the_end(c, direct);
  EXPECT_EQ(direct.direct_calls, 0);
  EXPECT_EQ(hook.without_output_markers(), "held stream" + direct.text);
}

TEST(DynamicSend, PassesOnTheWaitsAndFailuresOfItsSource) {
  constexpr int kOwnFailure = -77;
  const struct {
    int blocking;
    int code;
    int result;
  } cases[] = {
      {0, ASOCK_WOULDBLOCK, ASOCK_WOULDBLOCK}, {1, ASOCK_WOULDBLOCK, 0}, {0, kOwnFailure, kOwnFailure}};
  // The source gives "first " and then the code. A non-blocking call hands the code and the
  // source's own wait record to the caller, while a blocking call waits by itself and finishes
  // with 0.
  for (const auto& [blocking, code, result] : cases) {
    for (const int way : {kRead, kLend}) {
      const Connection c;
      ASock_SetBlockingMode(c.sock, blocking);
      TextSource source("first second", way, 6);
      source.code_after_first_piece = code;
      WaitingFor* wait = nullptr;
      EXPECT_EQ(ASock_SendDynamic(c.sock, &source, blocking ? nullptr : &wait), result);
      EXPECT_EQ(wait, result == ASOCK_WOULDBLOCK ? &source.record : nullptr);
      // Works after a failure as well, as the source has lost nothing; in the blocking case it
      // merely collects what has already been sent.
      EXPECT_EQ(send_to_the_end(c, source), source.text);
    }
  }
}

TEST(DynamicSend, TimesOutInBlockingModeAndKeepsItsPlace) {
  const Connection c;
  // The whole text is lent as one chunk, after which the source has nothing left. The second call
  // can therefore complete it only if the unsent rest of the chunk is remembered.
  TextSource source(numbered_text(100000), kLend, 100000);
  ASock_SetBlockingMode(c.sock, 1);
  EXPECT_EQ(ASock_SendDynamic(c.sock, &source, nullptr), ASOCK_TIMEOUT);
  ASock_SetBlockingMode(c.sock, 0);
  EXPECT_EQ(send_to_the_end(c, source), source.text);
}

TEST(DynamicSendDeathTest, StopsOnAProgrammingError) {
  const Connection c;
  WaitingFor* wait = nullptr;
  // The first two sources each lack something required. The third is complete, and its call fails
  // because a non-blocking send needs a place for the wait.
  TextSource unreadable("x", kDirect), unbounded("x", kRead), sound("x", kRead);
  unbounded.getUpperBound = nullptr;
  EXPECT_DEATH(ASock_SendDynamic(c.sock, &unreadable, &wait), "pasd->getBuf \\|\\| pasd->read");
  EXPECT_DEATH(ASock_SendDynamic(c.sock, &unbounded, &wait), "pasd->getUpperBound");
  EXPECT_DEATH(ASock_SendDynamic(c.sock, &sound, nullptr), "me->bBlock \\|\\| ppwf");
}

}  // namespace
}  // namespace drovane::test
