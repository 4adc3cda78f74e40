#pragma once

#include <drovane/lock.h>
#include <gmock/gmock.h>

#include <atomic>
#include <csignal>

#include "support/child_process.h"
#include "support/instance.h"
#include "support/shared_memory.h"

namespace drovane::test {

class LockFixture : public ::testing::Test {
 protected:
  std::string path(std::string_view name) const { return instance_.directory().path(name); }

  static int in_child(const std::function<int()>& body) { return ChildProcess(body).wait(); }

  // Like a daemon's main(), the body is followed by the exit handlers.
  static int in_exiting_child(const std::function<int()>& body) {
    return in_child([&]() -> int { std::exit(body()); });
  }

  // A process that has run `take` and now does nothing until it is killed.
  static ChildProcess holder(const std::function<void()>& take) {
    const Shared<std::atomic<bool>> taken;
    ChildProcess child([&] {
      take();
      *taken = true;
      return pause();
    });
    EXPECT_TRUE(eventually([&] { return taken->load(); }));
    return child;
  }

  // Whether a process of the machine waits for a kill-safe lock, as the kernel tells.
  static bool someone_waits_for_a_lock() {
    return read_file("/proc/locks").find("-> OFDLCK") != std::string::npos;
  }

  Instance instance_;
};

}  // namespace drovane::test
