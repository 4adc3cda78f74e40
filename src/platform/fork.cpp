#include "platform/fork.h"

#include <unistd.h>

namespace drovane {
namespace {

constinit std::atomic<pid_t> known_process_id = 0;

// Registered when the library is loaded, so that it runs before the daemon's own fork handlers.
[[maybe_unused]] const int kRegistered = pthread_atfork(nullptr, nullptr, [] { known_process_id = 0; });

}  // namespace

pid_t cached_process_id() {
  if (known_process_id == 0) known_process_id = getpid();
  return known_process_id;
}

}  // namespace drovane
