#pragma once

#include <drovane/platform/dispatcher.h>
#include <event2/event.h>

#include <cstddef>
#include <list>
#include <map>
#include <optional>

#include "base/handle.h"

namespace drovane::dispatch {

using EventBase = Handle<event_base, event_base_free>;

struct Operation;
void release_operation(Operation* operation) noexcept;
using OwnedOperation = Handle<Operation, release_operation>;

// Precedes the caller's record in one block of memory.
struct alignas(std::max_align_t) Operation {
  static Operation& of(void* record) { return *(static_cast<Operation*>(record) - 1); }
  void* record() { return this + 1; }

  GDispCallback callback;
  void* argument;
  GDispCleanup cleanup;
  int error = 0;
  std::optional<std::list<OwnedOperation>::iterator> in_progress{};
};

struct Call;
using CallsByArgument = std::multimap<void*, Call>;

// A callback that has been asked for and has not started.
struct Call {
  GDisp* dispatcher;
  GDispCallback callback;
  int error = 0;
  std::optional<int> connecting_descriptor{};
  OwnedOperation finished_operation{};
  Handle<event, event_free> trigger{};
  CallsByArgument::iterator position{};
  std::optional<std::list<Call*>::iterator> due{};
};

}  // namespace drovane::dispatch

// libevent only tells which calls have become due. They run from the dispatcher's own loop, which is what
// orders them and lets them be cancelled up to the last moment.
struct GDisp {
 public:
  explicit GDisp(drovane::dispatch::EventBase base) : base_(std::move(base)) {}
  ~GDisp();

  bool run();
  void stop() { stopping_ = true; }
  int async_error() const { return async_error_; }

  void wait(const WaitingFor& record, GDispCallback callback, void* argument);
  void connect(int descriptor, const sockaddr* address, socklen_t length, GDispCallback callback,
               void* argument);
  void cancel(GDispCallback callback, void* argument);

  void* enter(size_t size, GDispCallback callback, void* argument, GDispCleanup cleanup);
  void leave(void* record);
  void abandon(void* record);

 private:
  using Call = drovane::dispatch::Call;
  using CallsByArgument = drovane::dispatch::CallsByArgument;
  using OwnedOperation = drovane::dispatch::OwnedOperation;

  Call& add_call(GDispCallback callback, void* argument);
  void make_due_when(const WaitingFor& record, Call& call);
  void make_due(Call& call);
  void run_due_calls();

  // Whatever is released leaves its container first, since a clean-up may come back into the dispatcher.
  CallsByArgument::node_type take_call(Call& call);
  OwnedOperation take_operation(void* record);

  drovane::dispatch::EventBase base_;
  CallsByArgument calls_;
  std::list<Call*> due_;
  std::list<OwnedOperation> in_progress_;
  int async_error_ = 0;
  bool running_ = false;
  bool stopping_ = false;
};
