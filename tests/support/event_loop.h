#pragma once

#include <drovane/platform/dispatcher.h>

#include <functional>
#include <list>
#include <stdexcept>
#include <utility>

namespace drovane::test {

// The callback for an argument that EventLoop::task() gave.
inline void run_task(void* task) { (*static_cast<std::function<void()>*>(task))(); }

// A dispatcher that can call lambdas: GDisp_Resume(loop, run_task, loop.task([&] { ... })).
class EventLoop {
 public:
  EventLoop() : dispatcher_(GDisp_New()) {
    if (!dispatcher_) throw std::runtime_error("cannot make a dispatcher");
  }
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop() { destroy(); }

  operator GDisp*() const { return dispatcher_; }

  // The task lasts as long as this object, and may run any number of times.
  void* task(std::function<void()> work) { return &tasks_.emplace_back(std::move(work)); }

  void destroy() { GDisp_Delete(std::exchange(dispatcher_, nullptr)); }

 private:
  GDisp* dispatcher_;
  std::list<std::function<void()>> tasks_;
};

}  // namespace drovane::test
