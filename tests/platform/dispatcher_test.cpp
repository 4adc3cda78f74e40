#include <drovane/platform/dispatcher.h>
#include <drovane/platform/memory_context.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/event_loop.h"
#include "support/loopback.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Dispatcher : public ::testing::Test {
 protected:
  ~Dispatcher() override {
    loop_.destroy();
    close(ends_.first);
    close(ends_.second);
  }

  void* note(const std::string& event) {
    return loop_.task([this, event] { events_.push_back(event); });
  }

  // An operation whose callback and clean-up both leave a note.
  void* enter(const std::string& name) {
    const auto cleanup = [](void* record) {
      run_task(*static_cast<void**>(record));
      return 0;
    };
    void* callback = loop_.task(
        [this, name] { events_.push_back(name + " error " + std::to_string(GDisp_GetAsyncError(loop_))); });
    auto* record = static_cast<void**>(GDisp_Enter(loop_, sizeof(void*), run_task, callback, cleanup));
    EXPECT_EQ(*record, nullptr);
    *record = note(name + " cleaned");
    return record;
  }

  Strings events_;
  EventLoop loop_;
  const std::pair<int, int> ends_ = connected_pair();
};

TEST_F(Dispatcher, CallsBackOnceForEachWaitWhenItIsSatisfied) {
  const unsigned started = GetNowMsecs();
  GDisp_Readable(loop_, ends_.first, run_task, note("readable"));
  GDisp_Writeable(loop_, ends_.first, run_task, loop_.task([&] {
    events_.push_back("writeable");
    GDisp_Timer(loop_, 30, run_task, loop_.task([&] {
      EXPECT_GE(GetNowMsecs() - started, 30u);
      events_.push_back("timer");
      EXPECT_EQ(write(ends_.second, "x", 1), 1);
    }));
  }));
  GDisp_Resume(loop_, run_task, note("resumed"));
  GDisp_Readable(loop_, -1, run_task, note("no descriptor"));
  EXPECT_THAT(events_, IsEmpty());

  EXPECT_EQ(GDisp_Run(loop_), 0);
  EXPECT_THAT(events_, ElementsAre("resumed", "no descriptor", "writeable", "timer", "readable"));
}

TEST_F(Dispatcher, AWaitRecordIsSatisfiedByItsDescriptorOrItsTime) {
  const struct {
    WaitingFor record;
    unsigned at_least;
  } cases[] = {
      {{20, ends_.first, WAITINGFOR_READABLE}, 20},
      {{20, WAITINGFOR_NONE, 0}, 20},
      {{WAITINGFOR_NONE, ends_.first, WAITINGFOR_READABLE | WAITINGFOR_WRITEABLE}, 0},
      {{WAITINGFOR_NONE, WAITINGFOR_NONE, 0}, 0},
  };
  for (const auto& [record, at_least] : cases) {
    const unsigned started = GetNowMsecs();
    WaitingFor_Wait(&record);
    EXPECT_GE(GetNowMsecs() - started, at_least);
    GDisp_WaitingFor(loop_, &record, run_task, note("satisfied"));
    GDisp_Run(loop_);
    EXPECT_GE(GetNowMsecs() - started, 2 * at_least);
  }
  EXPECT_EQ(events_.size(), std::size(cases));
}

TEST_F(Dispatcher, AnEndlessChainOfResumptionsStarvesNeitherDescriptorsNorTimers) {
  void* again = loop_.task([&] { GDisp_Resume(loop_, run_task, again); });
  run_task(again);
  GDisp_Writeable(loop_, ends_.first, run_task, loop_.task([&] {
    GDisp_Timer(loop_, 1, run_task, loop_.task([&] { GDisp_Stop(loop_); }));
  }));
  EXPECT_EQ(GDisp_Run(loop_), 0);
}

TEST_F(Dispatcher, StopsBeforeTheNextCallbackAndCanGoOn) {
  GDisp_Resume(loop_, run_task, loop_.task([&] { GDisp_Stop(loop_); }));
  GDisp_Resume(loop_, run_task, note("later"));
  GDisp_Run(loop_);
  EXPECT_THAT(events_, IsEmpty());
  GDisp_Run(loop_);
  EXPECT_THAT(events_, ElementsAre("later"));
}

TEST_F(Dispatcher, CancelsByArgumentEvenWhatIsAlreadyDue) {
  void* doomed = note("doomed");
  void* spared = note("spared");
  const GDispCallback other = [](void*) { ADD_FAILURE(); };
  GDisp_Resume(loop_, run_task, loop_.task([&] {
    GDisp_Cancel(loop_, nullptr, doomed);
    GDisp_Cancel(loop_, other, spared);
  }));
  GDisp_Writeable(loop_, ends_.first, run_task, doomed);
  GDisp_Readable(loop_, ends_.first, other, doomed);
  GDisp_Leave(loop_, GDisp_Enter(loop_, 0, run_task, doomed, nullptr));
  GDisp_Timer(loop_, 3'600'000, other, spared);
  GDisp_Resume(loop_, run_task, spared);
  GDisp_Run(loop_);
  EXPECT_THAT(events_, ElementsAre("spared"));
}

TEST_F(Dispatcher, EndsEachOperationWithItsOwnErrorAndThenCleansUp) {
  void* first = enter("first");
  void* second = enter("second");
  GDisp_SetAsyncError(loop_, second, 7);
  GDisp_Leave(loop_, second);
  GDisp_Leave(loop_, first);
  GDisp_Leave(loop_, GDisp_Enter(loop_, 1, nullptr, nullptr, nullptr));
  GDisp_Abandon(loop_, enter("abandoned"));
  GDisp_Run(loop_);
  EXPECT_THAT(events_, ElementsAre("abandoned cleaned", "second error 7", "second cleaned", "first error 0",
                                   "first cleaned"));
}

TEST_F(Dispatcher, DeletionReleasesWhatIsPendingWithoutCallingBack) {
  enter("older");
  GDisp_Leave(loop_, enter("left"));
  enter("newer");
  GDisp_Timer(loop_, 0, run_task, note("timer"));
  GDisp_Writeable(loop_, ends_.first, run_task, note("writeable"));
  loop_.destroy();
  EXPECT_THAT(events_, ElementsAre("left cleaned", "newer cleaned", "older cleaned"));
}

TEST(DispatcherCreation, FailsWithoutEndingTheProcessWhenDescriptorsAreShort) {
  constexpr int kMade = 10, kRefused = 11;
  const auto create_with_spare = [](int spare) {
    ChildProcess process([spare] {
      const rlimit limit{64, 64};
      setrlimit(RLIMIT_NOFILE, &limit);
      std::vector<int> taken;
      for (int descriptor; (descriptor = dup(STDERR_FILENO)) >= 0;) taken.push_back(descriptor);
      std::for_each_n(taken.begin(), spare, close);
      return GDisp_New() ? kMade : kRefused;
    });
    return process.wait();
  };
  for (int spare = 0; spare < 4; ++spare) EXPECT_EQ(create_with_spare(spare), kRefused) << spare;
  EXPECT_EQ(create_with_spare(4), kMade);
}

TEST(MemoryContext, ZeroesNewBlocksKeepsResizedOnesAndReleasesTheRestWithItself) {
  DbllMemCx* context = DbllMemCx_New(0, 1);
  const auto reallocate = [context](void* block, size_t size) {
    return static_cast<char*>(context->reallocate(context, block, size));
  };
  char* dirty = reallocate(nullptr, 100);
  char* kept = std::strcpy(reallocate(nullptr, 5), "kept");
  std::memset(dirty, 'x', 100);
  EXPECT_EQ(reallocate(dirty, 0), nullptr);

  const char* fresh = reallocate(nullptr, 100);
  EXPECT_EQ(std::count(fresh, fresh + 100, '\0'), 100);
  EXPECT_STREQ(reallocate(kept, 1'000'000), "kept");
  context->destroy(context);
}

}  // namespace
}  // namespace drovane::test
