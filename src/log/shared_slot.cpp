#include "log/shared_slot.h"

#include "platform/fork.h"

namespace drovane::log {
namespace {

constinit std::mutex mutex;

// Registered when the library is loaded, so that fork() takes it last: other fork handlers, and the threads
// that they wait for, can still log.
[[maybe_unused]] const bool kRegistered = hold_across_fork<mutex>();

}  // namespace

std::mutex& slot_mutex() { return mutex; }

}  // namespace drovane::log
