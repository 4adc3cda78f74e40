#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drovane::test {

// A child that is killed with its owner at the latest, even when the owner crashes.
class ChildProcess {
 public:
  // Runs `body` in a fork, which ends with its result and without exit handlers.
  explicit ChildProcess(const std::function<int()>& body);

  // Runs a program from the PATH or /usr/sbin. Its standard output and error go to the file `output`.
  ChildProcess(const std::vector<std::string>& command, const std::string& output,
               const std::string& input = "/dev/null");

  ChildProcess(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void kill(int signal) const;
  bool running();

  // The exit status, or 128 plus the signal that ended it.
  int wait();

 private:
  void reap(int options);

  pid_t pid_;
  pid_t parent_;
  std::optional<int> status_;
};

struct CommandResult {
  int status;
  std::string output;
};

CommandResult run_command(const std::vector<std::string>& command, const std::string& input = "");

// Returns the output, and throws when the command fails.
std::string run_checked(const std::vector<std::string>& command, const std::string& input = "");

// Root hands the tree at `directory` to "nobody" and becomes that user for good; others stay who they are.
void become_ordinary_user(const std::string& directory);

// Root becomes "nobody" for good, and leaves the files as they are; others stay who they are.
void drop_root();

// Polls `condition` for up to 30 seconds; false when it never held.
bool eventually(const std::function<bool()>& condition);

}  // namespace drovane::test
