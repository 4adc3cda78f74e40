#pragma once

#include <drovane/lock.h>
#include <drovane/log.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <atomic>

#include <csignal>
#include <sstream>

#include "support/child_process.h"
#include "support/instance.h"
#include "support/shared_memory.h"

namespace drovane::test {

class LockFixture : public ::testing::Test {
 protected:
  // Makes the default log the file "imap" of `directory`.
  static void configure_log(const std::string& directory) {
    std::string logdir = directory;
    std::string service = "imap";
    const LogOption options[] = {
        {const_cast<char*>("logdir"), logdir.data()}, {const_cast<char*>("servicename"), service.data()}, {}};
    hvlog_config(nullptr, options);
  }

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

  // Whether a process waits for one of the instance's locks, as the kernel tells: a waiter's line in
  // /proc/locks begins with "->" and names the lock file as device:inode.
  bool someone_waits_for_a_lock() const {
    struct stat status {};
    if (stat(path("lock/__db_lock.share").c_str(), &status) != 0) return false;
    const std::string inode = ":" + std::to_string(status.st_ino) + " ";
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> OFDLCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
    }
    return false;
  }

  Instance instance_;
};

}  // namespace drovane::test
