/*
 * Tests reads and writes that are queued on a socket and completed by an event loop. The helpers
 * of the fixture start an action and hand over a callback that notes its outcome as text; the test
 * then moves data at the peer, runs the loop and compares the outcomes and the bytes received. The
 * socket keeps pointers into the buffers and results it is given, so the fixture stores them where
 * they do not move. Outcomes appear when the loop runs, not when an action is started.
 */
#include <list>
#include <optional>
#include <random>

#include "net/connection.h"
#include "support/event_loop.h"

namespace drovane::test {
namespace {

using enum TextSource::Way;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Queues actions whose callbacks note their outcome: the result, any line or bytes, and any error number.
class AsyncActions : public ::testing::Test {
 protected:
  // Holds what the socket reads from or writes to until the callback has run. The initial -99
  // would show up in an outcome if a callback came before its result.
  struct Action {
    std::string bytes;
    int result = -99;
    char* line = nullptr;
    bool is_read = false;
  };

  // Looks at the action when the callback runs, not when it is queued. A line of four bytes gives
  // "4 one". The buffer of a read is filled with null bytes, so c_str shows just what arrived:
  // "rest" in a buffer of ten gives "4 rest".
  void* report(Action& action) {
    return loop_.task([this, &action] {
      std::string outcome = std::to_string(action.result);
      if (action.line) outcome += std::string(" ") + action.line;
      if (action.is_read && action.result > 0) outcome += " " + std::string(action.bytes.c_str());
      if (const int error = GDisp_GetAsyncError(loop_)) outcome += std::string(" ") + strerrorname_np(error);
      outcomes_.push_back(outcome);
    });
  }

  // Sends from the copy in the action, since the caller's string may be a temporary that is gone
  // before the loop runs.
  Action& write(const std::string& bytes) {
    Action& a = actions_.emplace_back(Action{bytes});
    ASock_AsyncWrite(c_->sock, a.bytes.data(), length_of(bytes), &a.result, loop_, run_task, report(a));
    return a;
  }

  // Puts an empty piece with a null pointer after each real one, so "pieces" cut by 2 becomes six
  // entries. The array is kept as well as the bytes, because the queued action may still need it.
  void write_in_pieces(const std::string& bytes, size_t piece_size) {
    Action& a = actions_.emplace_back(Action{bytes});
    std::vector<iovec>& pieces = arrays_.emplace_back();
    for (size_t at = 0; at < bytes.size(); at += piece_size) {
      pieces.insert(pieces.end(), {{&a.bytes[at], std::min(piece_size, bytes.size() - at)}, {nullptr, 0}});
    }
    ASock_AsyncWritev(c_->sock, pieces.data(), static_cast<int>(pieces.size()), &a.result, loop_, run_task,
                      report(a));
  }

  void stream(TextSource source) {
    Action& a = actions_.emplace_back();
    ASock_AsyncSendDynamic(c_->sock, &sources_.emplace_back(std::move(source)), &a.result, loop_, run_task,
                           report(a));
  }

  void read(int length) {
    Action& a = actions_.emplace_back(
        Action{.bytes = std::string(static_cast<size_t>(length), '\0'), .is_read = true});
    ASock_AsyncRead(c_->sock, a.bytes.data(), length, &a.result, loop_, run_task, report(a));
  }

  Action& get_line() {
    Action& a = actions_.emplace_back();
    ASock_AsyncGetLine(c_->sock, &a.line, &a.result, loop_, run_task, report(a));
    return a;
  }

  // Sends the bytes and waits for one line in reply, as a single action with a single outcome.
  void round_trip(const std::string& bytes) {
    Action& a = actions_.emplace_back(Action{bytes});
    ASock_LineModeRoundTrip(c_->sock, a.bytes.data(), length_of(bytes), &a.line, &a.result, loop_, run_task,
                            report(a));
  }

  // Queues six actions. The first write is meant to be more than the connection takes at once, so
  // that the others have to wait behind it. The two buffered texts are not actions and yield no
  // outcome.
  void queue_one_of_each() {
    write(numbered_text(500000));
    c_->buffer("between");
    write_in_pieces("pieces", 2);
    stream({numbered_text(20000), kLend});
    round_trip("ping");
    c_->buffer("behind");
    get_line();
    read(10);
  }

  // Runs the loop while the peer reads.
  std::string run_until_peer_has(size_t size) {
    std::string received;
    // Asks to be woken again just while bytes are missing, so the loop can run out of work and
    // return. The first call is made by hand to start the chain.
    void* reader = loop_.task([&] {
      received += c_->peer_receives();
      if (received.size() < size) GDisp_Readable(loop_, c_->peer, run_task, reader);
    });
    run_task(reader);
    GDisp_Run(loop_);
    // Collects once more, so that surplus output shows up in the comparison.
    return received + c_->peer_receives();
  }

  // Returns even if actions are still waiting, which a plain run of the loop would not do.
  void run_for(int milliseconds) {
    GDisp_Timer(loop_, milliseconds, run_task, loop_.task([this] { GDisp_Stop(loop_); }));
    GDisp_Run(loop_);
  }

  Recorder hook_;
  // Declared before the connection and therefore destroyed after it.
  EventLoop loop_;
  std::optional<Connection> c_{std::in_place};
  // These are lists because the socket holds pointers to their elements, which a growing vector
  // would move.
  std::list<Action> actions_;
  std::list<std::vector<iovec>> arrays_;
  std::list<TextSource> sources_;
  Strings outcomes_;
};

TEST_F(AsyncActions, AnyMixOfOutputArrivesOnceAndInOrderAndTheHookSeesEachByteOnce) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    // The remainders by 4 and by 3 choose the kind of connection and the hook, so twelve seeds
    // cover each combination once.
    c_.emplace(seed % 4 == 0 ? connected_pair(8 * kSmallKernelBuffer) : local_pair());
    const bool hooked = seed % 3 != 0;
    ASock_SetTelemetryHook(c_->sock, hooked ? &hook_ : nullptr);
    std::mt19937 random(seed);
    std::string expected, received;
    for (int step = 0; step < 60; ++step) {
      // About two thirds of the texts stay below 300 bytes and the others range up to 29999, which
      // mixes output that fits at once with output that has to wait.
      const size_t size = random() % (random() % 3 ? 300 : 30000);
      const std::string text = numbered_text(size, static_cast<char>('a' + step % 26));
      expected += text;
      switch (random() % 6) {
        case 0: write(text); break;
        case 1: write_in_pieces(text, 1 + random() % 40); break;
        case 2: stream({text, kRead | kDirect}); break;
        case 3: stream({text, kLend, 1 + random() % 20000}); break;
        // Also takes 5, so about a third of the steps just buffer text and add no action.
        default: c_->buffer(text); break;
      }
      // Lets output pile up in about half of the steps and drain a little in the others.
      if (random() % 2) {
        received += c_->peer_receives();
        run_for(0);
      }
    }
    // Gives text buffered in the last steps an action that carries it out.
    write("");
    received += run_until_peer_has(expected.size() - received.size());
    ASSERT_TRUE(received == expected);
    EXPECT_TRUE(!hooked || hook_.without_output_markers() == expected);
    // Actions and outcomes add up over the seeds, whereas the calls of the hook are cleared below
    // to match an expected text that starts empty.
    EXPECT_EQ(outcomes_, Strings(actions_.size(), "0"));
    hook_.calls.clear();
  }
}

TEST_F(AsyncActions, FinishInsideTheCallWhenTheyCanButCallBackFromTheLoop) {
  c_->peer_sends("one\ntwo\n");
  // The result is there on return and counts the newline, which the line itself no longer has. The
  // callback still waits for the loop.
  EXPECT_EQ(get_line().result, 4);
  EXPECT_EQ(get_line().result, 4);
  EXPECT_EQ(write("out").result, 0);
  EXPECT_EQ(c_->peer_receives(), "out");
  EXPECT_THAT(outcomes_, IsEmpty());
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("4 one", "4 two", "0"));
}

TEST_F(AsyncActions, ReadsAreAnsweredInOrderAndEachCallbackSeesItsOwnLine) {
  // Line ends are handed over as CR and LF whatever the peer sent, so "a\n" counts 3 and the line
  // of 100 bytes counts 102.
  ASock_SetLineMode(c_->sock, 0, ASOCK_LINE_CRLF, 0);
  const std::string long_line = numbered_text(100);
  get_line();
  get_line();
  round_trip("ping");
  read(0);
  read(5000);
  get_line();
  read(10);
  get_line();
  // The output of the round trip does not wait for the two lines requested before it; its answer
  // does.
  EXPECT_EQ(c_->peer_receives(), "ping");
  c_->peer_sends("a\n" + long_line + "\npong\n" + numbered_text(5000) + "b\nrest");
  // The end of the input lets read(10) finish with the four bytes of "rest" and gives the last
  // request 0.
  c_->close_peer();
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("3 a\r\n", "102 " + long_line + "\r\n", "6 pong\r\n", "0",
                                     "5000 " + numbered_text(5000), "3 b\r\n", "4 rest", "0"));
}

TEST_F(AsyncActions, ReportTimeoutsAndLongLinesEachInTheirOwnWay) {
  ASock_SetBlockingMode(c_->sock, 1);
  // Allows lines of three bytes, so "four" gives -4. A line that does not come in time gives -3,
  // and a read or write that runs out of time gives -2.
  ASock_SetLineMode(c_->sock, 0, ASOCK_LINE_STRIP, 3);
  get_line();
  read(1);
  c_->peer_sends("four");
  get_line();
  c_->clog();
  write("x");
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("-3", "-2", "-4", "-2"));
}

TEST_F(AsyncActions, AStreamWaitsOnItsSourcesRecordAndFailsWithItsSource) {
  // After the first piece of six bytes, "first ", one source reports that it would block and the
  // other fails. The first stream resumes and sends "second "; the second ends with -2, not with
  // the source's own -77, and does not hold up the write behind it.
  for (const int code : {int{ASOCK_WOULDBLOCK}, -77}) {
    TextSource source("first second ", kRead, 6);
    source.code_after_first_piece = code;
    stream(source);
  }
  write("next");
  const std::string expected = "first second first next";
  EXPECT_EQ(run_until_peer_has(expected.size()), expected);
  EXPECT_THAT(outcomes_, ElementsAre("0", "-2", "0"));
}

TEST_F(AsyncActions, AFailedStreamLeavesNoPointerIntoItsSource) {
  ASock_SetBlockingMode(c_->sock, 1);
  c_->clog();
  // The text is lent to the socket as one piece, and the clogged connection makes the stream time
  // out.
  stream({numbered_text(20000), kLend, 20000});
  GDisp_Run(loop_);
  // Frees the lent text. If the socket still pointed to it, the next stream would send from
  // released memory.
  sources_.clear();
  c_->peer_receives();
  stream({"next", kRead});
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("-2", "0"));
  EXPECT_EQ(c_->peer_receives(), "next");
}

TEST_F(AsyncActions, AResetEndsEachQueuedActionExactlyOnce) {
  c_.emplace(connected_pair(kSmallKernelBuffer));
  queue_one_of_each();
  run_for(1);
  // Makes sure that the reset meets six unfinished actions.
  ASSERT_THAT(outcomes_, IsEmpty());
  c_->reset_by_peer();
  GDisp_Run(loop_);

  EXPECT_EQ(outcomes_.size(), actions_.size());
  // The system reports the reset once, to whichever queue asks first; reads then find the end of the input.
  EXPECT_THAT(outcomes_, ::testing::Contains("-2 ECONNRESET").Times(1));
  EXPECT_THAT(outcomes_, ::testing::Each(::testing::AnyOf("-2 ECONNRESET", "-2 EPIPE", "0")));
  // The first four actions have output to send and must fail. The line and the read after them may
  // instead end with 0.
  for (const Action& action : std::vector(actions_.begin(), std::next(actions_.begin(), 4))) {
    EXPECT_EQ(action.result, ASOCK_ERROR);
  }
}

TEST_F(AsyncActions, AShutdownEndsActionsThatASilentPeerHoldsUp) {
  c_.emplace(connected_pair(kSmallKernelBuffer));
  queue_one_of_each();
  EXPECT_EQ(ASock_Shutdown(c_->sock, SHUT_RDWR), 0);
  GDisp_Run(loop_);
  // The peer has read nothing, so it is the shutdown that lets the loop finish. How each action
  // ends is left open here.
  EXPECT_EQ(outcomes_.size(), actions_.size());
}

TEST_F(AsyncActions, ACallbackMayDeleteItsSocketAndTheDescriptorCanBeUsedAgain) {
  char* line = nullptr;
  // The callback for "quit" destroys the connection while other actions are queued. One of them
  // has its line already and is still reported; the others go without a callback.
  ASock_AsyncGetLine(c_->sock, &line, nullptr, loop_, run_task, loop_.task([&] { c_.reset(); }));
  queue_one_of_each();
  c_->peer_sends("quit\nfinished too\n");
  GDisp_Run(loop_);

  // The new connection may get the same descriptor number, and nothing left over from the old one
  // may disturb it.
  c_.emplace();
  get_line();
  c_->peer_sends("new\n");
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("13 finished too", "4 new"));
}

TEST_F(AsyncActions, TheDispatcherMayGoBeforeASocketWithQueuedActions) {
  queue_one_of_each();
  loop_.destroy();
  // Takes away what the first write had already sent, so the next receipt shows what is left.
  c_->peer_receives();
  EXPECT_EQ(ASock_Send(c_->sock, "!", 1), 1);
  // Buffered text outlives the dispatcher and goes out with the next send, but the unsent data of
  // the queued actions is dropped.
  EXPECT_EQ(c_->peer_receives(), "betweenbehind!");
  EXPECT_THAT(outcomes_, IsEmpty());
}

TEST_F(AsyncActions, HalfALineWaitsForTheDescriptor) {
  int wakeups = 0;
  void* wake = loop_.task([&] { ++wakeups; });
  // Puts two bytes back as if they had been received, which is enough to wake a plain wait for
  // input.
  ASock_UnRecv(c_->sock, "ha", 2);
  ASock_Readable(c_->sock, loop_, run_task, wake);
  GDisp_Run(loop_);
  EXPECT_EQ(wakeups, 1);

  get_line();
  ASock_Readable(c_->sock, loop_, run_task, wake);
  // Each attempt at the line would clear the pointer.
  char untouched = 0;
  // A pointer that stays unchanged shows that the loop does not keep retrying the half line. The
  // wait for input must stay quiet too, as wakeups remains 1.
  actions_.back().line = &untouched;
  run_for(10);
  EXPECT_EQ(actions_.back().line, &untouched);
  EXPECT_EQ(wakeups, 1);

  c_->peer_sends("lf\n");
  GDisp_Run(loop_);
  EXPECT_THAT(outcomes_, ElementsAre("5 half"));
}

TEST_F(AsyncActions, ALongPipelineNeitherGrowsTheStackNorStarvesAnotherConnection) {
  constexpr int kLines = 50000;
  const std::string pipeline(kLines, '\n');
  ASock_UnRecv(c_->sock, pipeline.data(), kLines);
  int served = 0, served_before_other = 0;
  char *line = nullptr, *other_line = nullptr;
  // Each callback asks for the next line, which is already buffered. If callbacks ran inside the
  // request, the calls would nest 50000 deep. With the first call made by hand, served ends at
  // 50001.
  void* serve = loop_.task([&] {
    if (served++ < kLines) ASock_AsyncGetLine(c_->sock, &line, nullptr, loop_, run_task, serve);
  });
  const Connection other;
  ASock_AsyncGetLine(other.sock, &other_line, nullptr, loop_, run_task,
                     loop_.task([&] { served_before_other = served; }));
  other.peer_sends("me too\n");
  run_task(serve);
  GDisp_Run(loop_);
  EXPECT_GT(served, kLines);
  // The other connection gets its turn after a few lines, although the pipeline could keep the
  // loop busy much longer.
  EXPECT_LT(served_before_other, 10);
}

TEST_F(AsyncActions, AnEndlessStreamToAFastReaderLetsOtherCallbacksRun) {
  struct Endless : ASockDynamicSource {
    const Connection* connection;
  };
  // Empties the peer before handing over the next 1000 bytes, so the socket does not fill up and
  // the stream has no cause to pause.
  const auto drain_and_fill = [](ASockDynamicSource* source, char* destination, int, WaitingFor**) {
    static_cast<Endless*>(source)->connection->peer_receives();
    std::fill_n(destination, 1000, 'x');
    return 1000;
  };
  Endless endless{{nullptr, [](ASockDynamicSource*) { return 1000; }, drain_and_fill, nullptr}, &*c_};
  ASock_AsyncSendDynamic(c_->sock, &endless, nullptr, loop_, nullptr, nullptr);
  // Returns when the timer gets its turn; a stream that kept the loop to itself would hang the
  // test here.
  run_for(1);
}

}  // namespace
}  // namespace drovane::test
