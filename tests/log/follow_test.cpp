#include <drovane/lock.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "log_fixture.h"
#include "support/shared_memory.h"

namespace drovane::test {
namespace {

// How the file at the path goes away between two lines of the writer.
enum class Change { kRolledByAnotherProcess, kMovedByHand, kRemovedByHand };
enum class Writer { kOrdinary, kWithoutLock, kRoot };

struct Case {
  Change change;
  Writer writer;
};

void PrintTo(const Case& c, std::ostream* out) {
  constexpr const char* changes[] = {"Rolled", "Moved", "Removed"};
  constexpr const char* writers[] = {"Ordinary", "WithoutLock", "Root"};
  *out << changes[static_cast<int>(c.change)] << writers[static_cast<int>(c.writer)];
}

// The test process rolls or replaces the file, and a writer of another process then adds a line to the file
// that the test has just written to. A root writer is forked before the test gives up root.
class FollowedLog : public ::testing::TestWithParam<Case> {
 protected:
  FollowedLog() {
    *request_ = -1;
    *done_ = -1;
    writer_.emplace([this] { return write_on_request(); });
    become_ordinary_user(instance_.directory().path());
  }
  ~FollowedLog() override {
    *request_ = kStop;
    writer_->wait();
  }

  LogSettings* start() const {
    return configure(nullptr, {{"logdir", path("log")}, {"servicename", "imap"}, {"processname", "imapd"}});
  }

  std::string path(std::string_view name) const { return instance_.directory().path(name); }

  // Has the writer add its line of `round`.
  void ask_writer(int round) const {
    *request_ = round;
    ASSERT_TRUE(eventually([&] { return done_->load() == round; }));
  }

  std::string last_texts() const {
    const std::string contents = read_file(path("log/imap"));
    std::vector<std::string> texts;
    for (size_t start = 0, end; (end = contents.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = contents.substr(start, end - start);
      texts.push_back(line.substr(line.rfind(": ") + 2));
    }
    return texts.size() < 2 ? "" : texts[texts.size() - 2] + " / " + texts.back();
  }

  const Instance instance_;

 private:
  int write_on_request() const {
    if (GetParam().writer != Writer::kRoot) become_ordinary_user(instance_.directory().path());
    // The test process makes the log directory, so that it belongs to the ordinary user.
    if (!eventually([&] { return *request_ >= 0 || *request_ == kStop; })) return 1;
    if (*request_ == kStop) return 0;
    start();
    const int flags = HVLOG_ERROR | (GetParam().writer == Writer::kWithoutLock ? HVLOG_NOLOCK : 0);
    for (int round = 0;; ++round) {
      if (!eventually([&] { return *request_ == round || *request_ == kStop; })) return 1;
      if (*request_ == kStop) return 0;
      hvlog(nullptr, flags, "writer %d", round);
      *done_ = round;
    }
  }

  // A root writer outlives the test otherwise, since an ordinary user may not kill it.
  static constexpr int kStop = -2;

  // The round that the writer is to write, and the last that it has written.
  const Shared<std::atomic<int>> request_;
  const Shared<std::atomic<int>> done_;
  std::optional<ChildProcess> writer_;
};

INSTANTIATE_TEST_SUITE_P(, FollowedLog,
                         ::testing::Values(Case{Change::kRolledByAnotherProcess, Writer::kOrdinary},
                                           Case{Change::kRolledByAnotherProcess, Writer::kWithoutLock},
                                           Case{Change::kRolledByAnotherProcess, Writer::kRoot},
                                           Case{Change::kMovedByHand, Writer::kOrdinary},
                                           Case{Change::kMovedByHand, Writer::kWithoutLock},
                                           Case{Change::kMovedByHand, Writer::kRoot},
                                           Case{Change::kRemovedByHand, Writer::kOrdinary},
                                           Case{Change::kRemovedByHand, Writer::kWithoutLock},
                                           Case{Change::kRemovedByHand, Writer::kRoot}));

// A change by hand is noticed from the next second on, since looking at the path for every line would cost
// more than the line itself.
void wait_for_the_next_second() {
  const time_t changed = time(nullptr);
  while (time(nullptr) == changed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_P(FollowedLog, PutsEveryLineIntoTheCurrentFile) {
  const Change change = GetParam().change;
  const int rounds = change == Change::kRolledByAnotherProcess ? 20 : 3;
  // Few rolled files are kept, so lines that went into an old file would be lost with it.
  configure(start(), {{"maxlogfiles", "3"}});
  for (int round = 0; round < rounds; ++round) {
    hvlog(nullptr, HVLOG_ERROR, "test %d", round);
    ask_writer(round);
    EXPECT_EQ(last_texts(), "test " + std::to_string(round) + " / writer " + std::to_string(round));

    if (change == Change::kRolledByAnotherProcess) {
      hvlog_rollover(nullptr);
    } else {
      if (change == Change::kMovedByHand) std::rename(path("log/imap").c_str(), path("log/moved").c_str());
      if (change == Change::kRemovedByHand) std::remove(path("log/imap").c_str());
      wait_for_the_next_second();
    }
  }
}

}  // namespace
}  // namespace drovane::test
