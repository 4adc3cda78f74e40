/*
 * Offers the dispatcher as plain functions that forward to GDisp. The waits for descriptors and
 * timers all end in wait(), differing only in which parts of a WaitingFor they fill in.
 * WaitingFor_Wait() needs no dispatcher: it blocks the calling thread in poll(). As the functions
 * are noexcept, an exception such as a failed allocation ends the process.
 */
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "platform/dispatcher.h"

namespace drovane::dispatch {
namespace {

// libevent takes one to poll with, one for its timer and a pipe, and ends the process if it gets no pipe.
bool has_descriptors_for_event_base() {
  // The array keeps all four open at once, which is what the test is about, and closes them on
  // return.
  std::array<UniqueFd, 4> trial;
  for (UniqueFd& descriptor : trial) {
    descriptor.reset(eventfd(0, EFD_CLOEXEC));
    if (!descriptor) return false;
  }
  return true;
}

// NOLOCK leaves out libevent's locking, so two threads must not use the base at once. IGNORE_ENV
// keeps environment variables from changing its choice of polling method.
EventBase new_event_base() {
  const Handle<event_config, event_config_free> config(event_config_new());
  if (!config || !has_descriptors_for_event_base()) return nullptr;
  // The default clock is coarse enough to let a timer fire early.
  event_config_set_flag(config.get(),
                        EVENT_BASE_FLAG_PRECISE_TIMER | EVENT_BASE_FLAG_NOLOCK | EVENT_BASE_FLAG_IGNORE_ENV);
  return EventBase(event_base_new_with_config(config.get()));
}

short poll_events(const WaitingFor& record) {
  if (record.descriptor < 0) return 0;
  return static_cast<short>((record.events & WAITINGFOR_READABLE ? POLLIN : 0) |
                            (record.events & WAITINGFOR_WRITEABLE ? POLLOUT : 0));
}

// What remains of the record's time, as poll() takes it.
int time_left(const WaitingFor& record, unsigned started) {
  if (record.milliseconds < 0) return -1;
  const auto allowed = static_cast<unsigned>(record.milliseconds);
  // Unsigned subtraction survives the clock's wrap: from 4294967290 to 4 is 10 ms. Time overrun
  // gives 0, so poll() looks once more without waiting.
  return static_cast<int>(allowed - std::min(allowed, GetNowMsecs() - started));
}

}  // namespace
}  // namespace drovane::dispatch

using namespace drovane::dispatch;

GDisp* GDisp_New() noexcept {
  EventBase base = new_event_base();
  return base ? std::make_unique<GDisp>(std::move(base)).release() : nullptr;
}

// Not to be called from a callback, since the destructor asserts that run() has ended.
void GDisp_Delete(GDisp* dispatcher) noexcept { delete dispatcher; }

int GDisp_Run(GDisp* dispatcher) noexcept { return dispatcher->run() ? 0 : -1; }

// Only sets a flag that run() tests between callbacks; it does not wake a loop that is asleep.
void GDisp_Stop(GDisp* dispatcher) noexcept { dispatcher->stop(); }

void GDisp_Readable(GDisp* dispatcher, int descriptor, GDispCallback callback, void* argument) noexcept {
  dispatcher->wait({WAITINGFOR_NONE, descriptor, WAITINGFOR_READABLE}, callback, argument);
}

void GDisp_Writeable(GDisp* dispatcher, int descriptor, GDispCallback callback, void* argument) noexcept {
  dispatcher->wait({WAITINGFOR_NONE, descriptor, WAITINGFOR_WRITEABLE}, callback, argument);
}

void GDisp_Acceptable(GDisp* dispatcher, int descriptor, GDispCallback callback, void* argument) noexcept {
  GDisp_Readable(dispatcher, descriptor, callback, argument);
}

void GDisp_Connect(GDisp* dispatcher, int descriptor, const sockaddr* address, socklen_t address_length,
                   GDispCallback callback, void* argument) noexcept {
  dispatcher->connect(descriptor, address, address_length, callback, argument);
}

// With neither a descriptor nor a time the call is due at once, yet it still runs from the loop
// and not in here.
void GDisp_Resume(GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  dispatcher->wait({WAITINGFOR_NONE, WAITINGFOR_NONE, 0}, callback, argument);
}

void GDisp_Timer(GDisp* dispatcher, int milliseconds, GDispCallback callback, void* argument) noexcept {
  dispatcher->wait({milliseconds, WAITINGFOR_NONE, 0}, callback, argument);
}

void GDisp_WaitingFor(GDisp* dispatcher, const WaitingFor* record, GDispCallback callback,
                      void* argument) noexcept {
  dispatcher->wait(*record, callback, argument);
}

void WaitingFor_Wait(const WaitingFor* record) noexcept {
  pollfd watched{record->descriptor, poll_events(*record), 0};
  // poll() would otherwise sleep for ever with nothing to wake it.
  if (!watched.events && record->milliseconds < 0) return;
  const unsigned started = GetNowMsecs();
  // A signal does not lengthen the wait: 500 ms interrupted after 200 go on with 300.
  for (int timeout = record->milliseconds; poll(&watched, 1, timeout) < 0 && errno == EINTR;) {
    timeout = time_left(*record, started);
  }
}

void GDisp_Cancel(GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  dispatcher->cancel(callback, argument);
}

void* GDisp_Enter(GDisp* dispatcher, size_t size, GDispCallback callback, void* argument,
                  GDispCleanup cleanup) noexcept {
  return dispatcher->enter(size, callback, argument, cleanup);
}

// To be called before GDisp_Leave(), which copies the error into the call.
void GDisp_SetAsyncError(GDisp* /*dispatcher*/, void* record, int error_number) noexcept {
  Operation::of(record).error = error_number;
}

void GDisp_Leave(GDisp* dispatcher, void* record) noexcept { dispatcher->leave(record); }

void GDisp_Abandon(GDisp* dispatcher, void* record) noexcept { dispatcher->abandon(record); }

// Holds the error only while the callback runs; it is 0 otherwise.
int GDisp_GetAsyncError(const GDisp* dispatcher) noexcept { return dispatcher->async_error(); }

// The count wraps after about 49.7 days, so compare two readings only by their unsigned
// difference.
unsigned GetNowMsecs() noexcept {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
