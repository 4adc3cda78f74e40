#include <drovane/log.h>
#include <fcntl.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "lock_fixture.h"

namespace drovane::test {
namespace {

using namespace std::chrono_literals;

enum class Kind { kFileLock, kLockManagerMutex, kNamedMutex, kLoggersFallback };

void PrintTo(Kind kind, std::ostream* out) {
  constexpr const char* names[] = {"FileLock", "LockManagerMutex", "NamedMutex", "LoggersFallback"};
  *out << names[static_cast<int>(kind)];
}

// What the contenders and the test see together.
struct Board {
  std::atomic<pid_t> holder;
  std::atomic<int> overlaps;  // times that a contender found a live holder beside itself
  std::atomic<uint64_t> turns;
  std::array<std::atomic<bool>, 4194305> killed;  // by process id
};

// Contenders take one lock in turn as fast as they can, while one of them is SIGKILLed every 20 to 60 ms,
// inside whatever call it happens to be, and replaced. The lock is then still to be had.
class KillStorm : public LockFixture, public ::testing::WithParamInterface<Kind> {
 protected:
  KillStorm() {
    // The logger falls back to its file lock when its named mutex cannot be made.
    if (GetParam() == Kind::kLoggersFallback)
      std::filesystem::create_directory(path("lock/gm_hvlog_mutex_imap"));
    become_ordinary_user(instance_.directory().path());
    if (GetParam() == Kind::kLoggersFallback) {
      configure_log(path("log"));
      hvlog(nullptr, HVLOG_ERROR, "before the storm");
    }
  }

  // One turn of the lock; false when it could not be taken.
  bool take_turn() const {
    switch (GetParam()) {
      case Kind::kFileLock: {
        static const int fd = open(path("mailbox").c_str(), O_RDWR | O_CREAT, 0600);
        if (lock_blocking(fd) != 0) return false;
        hold();
        lock_unlock(fd);
        return true;
      }
      case Kind::kLockManagerMutex: {
        static DbGlobalMutex* const mutex = db_globalmutex_open("queue");
        if (db_globalmutex_hold(mutex) != 0) return false;
        hold();
        db_globalmutex_release(mutex);
        return true;
      }
      case Kind::kNamedMutex: {
        static GlobalMutex* const mutex = globalmutex_open("queue");
        if (!mutex || globalmutex_hold(mutex) != 0) return false;
        hold();
        globalmutex_release(mutex);
        return true;
      }
      case Kind::kLoggersFallback: hvlog(nullptr, HVLOG_ERROR, "turn"); return true;
    }
    return false;
  }

  // Inside the lock: nobody alive may hold it beside this process.
  void hold() const {
    const pid_t self = getpid();
    const pid_t before = board_->holder.exchange(self);
    if (before != 0 && !board_->killed[before]) ++board_->overlaps;
    std::this_thread::yield();
    pid_t expected = self;
    if (!board_->holder.compare_exchange_strong(expected, 0) && !board_->killed[expected]) ++board_->overlaps;
  }

  ChildProcess contender() const {
    return ChildProcess([this] {
      for (;;) {
        if (!take_turn()) return 1;
        ++board_->turns;
      }
    });
  }

  // Whether a new process gets a turn within 2 seconds.
  bool turn_for_a_new_process() const {
    ChildProcess taker([this] { return take_turn() ? 0 : 1; });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (taker.running()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return taker.wait() == 0;
  }

  const Shared<Board> board_;
};

INSTANTIATE_TEST_SUITE_P(, KillStorm,
                         ::testing::Values(Kind::kFileLock, Kind::kLockManagerMutex, Kind::kNamedMutex,
                                           Kind::kLoggersFallback));

TEST_P(KillStorm, LeavesTheLockToTheNextProcessAndNeverToTwo) {
  constexpr size_t kContenders = 12;
  constexpr auto kStorm = 8s;
  std::vector<std::optional<ChildProcess>> contenders(kContenders);
  for (auto& c : contenders) c.emplace(contender());

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(1, 10);
  std::uniform_int_distribution<size_t> victim(0, kContenders - 1);
  int kills = 0;
  const auto end = std::chrono::steady_clock::now() + kStorm;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    std::optional<ChildProcess>& chosen = contenders[victim(random)];
    // Marked first, since the next holder may find its mark before this process has collected it.
    board_->killed[chosen->pid()] = true;
    chosen->kill(SIGKILL);
    chosen->wait();
    chosen.emplace(contender());
    ++kills;
  }
  const uint64_t turns_at_end = board_->turns;
  for (auto& c : contenders) {
    board_->killed[c->pid()] = true;
    c->kill(SIGKILL);
    c->wait();
  }

  EXPECT_TRUE(turn_for_a_new_process()) << "after " << kills << " kills and " << turns_at_end << " turns";
  EXPECT_EQ(board_->overlaps.load(), 0);
  EXPECT_GT(turns_at_end, 1000U);
}

}  // namespace
}  // namespace drovane::test
