/*
 * Runs callbacks once descriptors, timers, connects or finished operations make them due. A
 * request becomes a Call in calls_, keyed by its argument, and is also listed in due_ when nothing
 * is left to wait for; run() alternates between libevent and run_due_calls(). An operation stays
 * in in_progress_ from enter() until leave() turns it into a due call or abandon() drops it.
 */
#include "platform/dispatcher.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"

namespace drovane::dispatch {
namespace {

short libevent_flags(const WaitingFor& record) {
  if (record.descriptor < 0) return 0;
  return static_cast<short>((record.events & WAITINGFOR_READABLE ? EV_READ : 0) |
                            (record.events & WAITINGFOR_WRITEABLE ? EV_WRITE : 0));
}

// 1500 ms become 1 s and 500000 µs.
timeval to_timeval(int milliseconds) { return {milliseconds / 1000, milliseconds % 1000 * 1000L}; }

int connect_error(int descriptor) {
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
}

}  // namespace

void release_operation(Operation* operation) noexcept {
  // Declared first, so that the memory goes only after the clean-up has used the record inside it.
  const CPtr<Operation> block(operation);
  if (operation->cleanup) operation->cleanup(operation->record());
}

}  // namespace drovane::dispatch

using namespace drovane;
using namespace drovane::dispatch;

// Pending callbacks are dropped unrun. Both containers are tested anew each round, since a
// clean-up may add to either.
GDisp::~GDisp() {
  DROVANE_ASSERT(!running_);
  while (!calls_.empty() || !in_progress_.empty()) {
    if (calls_.empty()) {
      abandon(in_progress_.back()->record());
    } else {
      take_call(calls_.begin()->second);
    }
  }
}

bool GDisp::run() {
  DROVANE_ASSERT(!running_);
  running_ = true;
  bool healthy = true;
  while (healthy && !stopping_ && !calls_.empty()) {
    // With calls already due, libevent only looks at the descriptors; otherwise it sleeps until
    // something happens.
    healthy = event_base_loop(base_.get(), due_.empty() ? EVLOOP_ONCE : EVLOOP_ONCE | EVLOOP_NONBLOCK) >= 0;
    run_due_calls();
  }
  running_ = stopping_ = false;
  return healthy;
}

// What these calls make due waits for the next turn, behind a fresh look at the descriptors.
void GDisp::run_due_calls() {
  // A callback may cancel the calls behind it: of two due calls, the first can leave `left` at 1
  // and the list empty.
  for (size_t left = due_.size(); left > 0 && !due_.empty() && !stopping_; --left) {
    // Out of calls_ before it starts, the call cannot be cancelled by its own callback; the node
    // keeps a finished operation's record alive meanwhile.
    const auto node = take_call(*due_.front());
    const Call& call = node.mapped();
    async_error_ = call.connecting_descriptor ? connect_error(*call.connecting_descriptor) : call.error;
    if (call.callback) call.callback(node.key());
    async_error_ = 0;
  }
}

void GDisp::wait(const WaitingFor& record, GDispCallback callback, void* argument) {
  make_due_when(record, add_call(callback, argument));
}

void GDisp::connect(int descriptor, const sockaddr* address, socklen_t length, GDispCallback callback,
                    void* argument) {
  // The error is saved before add_call() allocates. After EINTR the connection goes on being made
  // in the background, as after EINPROGRESS.
  const int error = ::connect(descriptor, address, length) == 0 ? 0 : errno;
  Call& call = add_call(callback, argument);
  if (error == EINPROGRESS || error == EINTR) {
    call.connecting_descriptor = descriptor;
    make_due_when({WAITINGFOR_NONE, descriptor, WAITINGFOR_WRITEABLE}, call);
  } else {
    call.error = error;
    make_due(call);
  }
}

void GDisp::cancel(GDispCallback callback, void* argument) {
  // Holds the nodes until the walk is over, because a clean-up run in the middle could remove the
  // call that `next` points to.
  std::vector<CallsByArgument::node_type> cancelled;
  for (auto [next, end] = calls_.equal_range(argument); next != end;) {
    Call& call = (next++)->second;
    if (!callback || call.callback == callback) cancelled.push_back(take_call(call));
  }
}

void* GDisp::enter(size_t size, GDispCallback callback, void* argument, GDispCleanup cleanup) {
  DROVANE_ASSERT(size <= PTRDIFF_MAX);
  void* block = allocate_zeroed<std::byte>(sizeof(Operation) + size).release();
  auto* operation = new (block) Operation{callback, argument, cleanup};
  operation->in_progress = in_progress_.emplace(in_progress_.end(), operation);
  return operation->record();
}

void GDisp::leave(void* record) {
  OwnedOperation operation = take_operation(record);
  Call& call = add_call(operation->callback, operation->argument);
  call.error = operation->error;
  call.finished_operation = std::move(operation);
  make_due(call);
}

void GDisp::abandon(void* record) { take_operation(record); }

// Multimap nodes do not move, so libevent and due_ can keep the call's address. Its position tells
// it from others with the same argument.
Call& GDisp::add_call(GDispCallback callback, void* argument) {
  const auto position = calls_.emplace(argument, Call{this, callback});
  position->second.position = position;
  return position->second;
}

// With both a descriptor and a time, whichever comes first triggers the call, once.
void GDisp::make_due_when(const WaitingFor& record, Call& call) {
  const short flags = libevent_flags(record);
  const bool timed = record.milliseconds >= 0;
  if (!flags && !timed) return make_due(call);

  const auto triggered = [](evutil_socket_t, short, void* argument) noexcept {
    Call& waiting = *static_cast<Call*>(argument);
    waiting.dispatcher->make_due(waiting);
  };
  event* trigger = event_new(base_.get(), flags ? record.descriptor : -1, flags, triggered, &call);
  call.trigger.reset(static_cast<event*>(allocated_or_die(trigger)));
  const timeval delay = to_timeval(record.milliseconds);
  // The callback finds out what is wrong with the descriptor when it uses it.
  if (event_add(trigger, timed ? &delay : nullptr) != 0) make_due(call);
}

void GDisp::make_due(Call& call) { call.due = due_.insert(due_.end(), &call); }

CallsByArgument::node_type GDisp::take_call(Call& call) {
  if (call.due) due_.erase(*call.due);
  // Freeing the event also withdraws it, so libevent cannot trigger a call that is gone.
  call.trigger.reset();
  return calls_.extract(call.position);
}

OwnedOperation GDisp::take_operation(void* record) {
  const auto position = std::exchange(Operation::of(record).in_progress, std::nullopt);
  DROVANE_ASSERT_AS(position, "an operation ends only once");
  OwnedOperation operation = std::move(**position);
  in_progress_.erase(*position);
  return operation;
}
