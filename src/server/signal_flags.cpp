/*
 * Records the arrival of signals in one flag per signal number, for the program to poll later.
 * set_signal_handler stores an optional message, clears the flag and installs the handler, which
 * sets the flag and writes the message to standard error. The flag stays set after
 * unset_signal_handler, until the next set_signal_handler for that signal.
 */
#include <drovane/platform/support.h>
#include <drovane/signals.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include "base/c_memory.h"

namespace drovane::server {
namespace {

constexpr size_t kSignalCount = 40;

// A handler may run on any thread at any moment, so all of this is lock-free.
class SignalFlag {
 public:
  bool has_arrived() const { return arrived_; }
  void clear() { arrived_ = false; }

  void deliver() {
    arrived_ = true;
    // Raised before message_ is loaded, while set_message swaps the pointer before it looks at
    // readers_. If it then sees zero, a handler that starts later can only load the new pointer,
    // so the old one can be freed.
    ++readers_;
    if (const char* message = message_) retry_write(STDERR_FILENO, message, std::strlen(message));
    --readers_;
  }

  void set_message(const char* message) {
    char* previous = message_.exchange(copy_string_or_null(message).release());
    // Losing a few bytes is better than waiting for a handler that may be stuck in its write.
    if (readers_ == 0) std::free(previous);
  }

 private:
  std::atomic<bool> arrived_ = false;
  std::atomic<int> readers_ = 0;
  std::atomic<char*> message_ = nullptr;
};

constinit std::array<SignalFlag, kSignalCount> signal_flags;

SignalFlag* flag_of(int signal_number) {
  // A negative number becomes a huge index, so this one comparison rejects it too; 0 to 39 pass.
  const auto index = static_cast<size_t>(signal_number);
  if (index < signal_flags.size()) return &signal_flags[index];
  errno = EINVAL;
  return nullptr;
}

void signal_handler(int signal_number) noexcept {
  // The handler may interrupt code that has yet to read errno after a failed call, so the value is
  // put back.
  const int error_number = errno;
  // Needs no range check, because the handler is installed only for numbers that flag_of has
  // accepted.
  signal_flags[static_cast<size_t>(signal_number)].deliver();
  errno = error_number;
}

bool install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  return sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace
}  // namespace drovane::server

using namespace drovane::server;

int set_signal_handler(int signal_number, const char* message) noexcept {
  SignalFlag* flag = flag_of(signal_number);
  if (!flag) return -1;
  flag->set_message(message);
  // Cleared before the installation, since clearing afterwards could wipe out a signal that had
  // just arrived.
  flag->clear();
  if (install(signal_number, signal_handler)) return 0;
  flag->set_message(nullptr);
  return -1;
}

// Returns the signal number if it arrived since the handler was set, 0 if it did not, and -1 on
// failure.
int unset_signal_handler(int signal_number) noexcept {
  SignalFlag* flag = flag_of(signal_number);
  if (!flag) return -1;
  if (!install(signal_number, SIG_DFL)) {
    std::perror("signal");
    return -1;
  }
  flag->set_message(nullptr);
  return flag->has_arrived() ? signal_number : 0;
}

int check_signal_handler(int signal_number) noexcept {
  const SignalFlag* flag = flag_of(signal_number);
  return flag && flag->has_arrived();
}
