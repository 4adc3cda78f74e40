#pragma once

#include <db.h>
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

  // What the lock manager knows about all processes.
  DB_LOCK_STAT statistics() const {
    DB_ENV* environment = nullptr;
    DB_LOCK_STAT* figures = nullptr;
    if (db_env_create(&environment, 0) != 0 ||
        environment->open(environment, path("lock").c_str(), 0, 0) != 0 ||
        environment->lock_stat(environment, &figures, 0) != 0) {
      throw std::runtime_error("cannot read the lock manager's statistics");
    }
    const DB_LOCK_STAT copy = *figures;
    std::free(figures);
    environment->close(environment, 0);
    return copy;
  }

  Instance instance_;
};

}  // namespace drovane::test
