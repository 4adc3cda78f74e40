/*
 * Runs functions and commands in forked children and reports how they end. The constructor forks
 * and the child ends in run_child(), so it never returns into the test; the parent polls or waits
 * through reap(), which stores the status once. run_command() feeds and collects a command through
 * files, and run_checked() turns a failure into an exception. The rest gives up root rights and
 * polls for a condition.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "support/files.h"

namespace drovane::test {
namespace {

constexpr int kCannotRun = 127;

void check(bool succeeded, const std::string& what) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), what);
}

// An exception ends the child here, before it can unwind into its copy of the test.
[[noreturn]] void run_child(const std::function<int()>& body) noexcept {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int status = body();
  // _exit() skips the test's exit handlers and also the flushing of stdio.
  std::fflush(nullptr);
  _exit(status);
}

int execute(const std::vector<std::string>& command, const std::string& output, const std::string& input) {
  dup2(open(input.c_str(), O_RDONLY | O_CLOEXEC), STDIN_FILENO);
  dup2(open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600), STDOUT_FILENO);
  dup2(STDOUT_FILENO, STDERR_FILENO);

  std::vector<char*> arguments;
  for (const std::string& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // Returns only on failure; then /usr/sbin is tried, which an ordinary user's PATH may lack.
  execvp(arguments[0], arguments.data());
  execv(("/usr/sbin/" + command[0]).c_str(), arguments.data());
  std::perror(arguments[0]);
  return kCannotRun;
}

}  // namespace

ChildProcess::ChildProcess(const std::function<int()>& body) : parent_(getpid()) {
  // Text still buffered would be copied by the fork and could be printed twice.
  std::fflush(nullptr);
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) run_child(body);
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& output,
                           const std::string& input)
    : ChildProcess([&] { return execute(command, output, input); }) {}

// The status 0 left in the source makes its destructor neither kill nor wait for the child that
// now belongs to the new object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), parent_(other.parent_), status_(std::exchange(other.status_, 0)) {}

ChildProcess::~ChildProcess() {
  // A forked child has a copy of this object and must not kill its sibling.
  if (getpid() != parent_) return;
  kill(SIGKILL);
  wait();
}

void ChildProcess::kill(int signal) const {
  // A reaped pid may belong to another process.
  if (!status_) ::kill(pid_, signal);
}

bool ChildProcess::running() {
  reap(WNOHANG);
  return !status_;
}

int ChildProcess::wait() {
  reap(0);
  return status_.value_or(kCannotRun);
}

void ChildProcess::reap(int options) {
  int status = 0;
  // With WNOHANG, waitpid() gives 0 while the child runs, so status_ stays empty. Death by signal
  // 9 is stored as 128 + 9 = 137.
  if (status_ || TEMP_FAILURE_RETRY(waitpid(pid_, &status, options)) != pid_) return;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CommandResult run_command(const std::vector<std::string>& command, const std::string& input) {
  const TempDir directory;
  const std::string output = directory.path("output");
  const int status = ChildProcess(command, output, directory.write("input", input)).wait();
  return {status, read_file(output)};
}

std::string run_checked(const std::vector<std::string>& command, const std::string& input) {
  CommandResult result = run_command(command, input);
  if (result.status != 0) throw std::runtime_error(command[0] + " failed: " + result.output);
  return std::move(result.output);
}

void become_ordinary_user(const std::string& directory) {
  if (geteuid() != 0) return;
  const passwd* user = getpwnam("nobody");
  check(user != nullptr, "looking up the user nobody");

  // Changing owners takes root rights, so drop_root() comes last.
  check(chown(directory.c_str(), user->pw_uid, user->pw_gid) == 0, directory);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    // A sibling process may be at work in the tree already.
    check(lchown(entry.path().c_str(), user->pw_uid, user->pw_gid) == 0 || errno == ENOENT, entry.path());
  }
  drop_root();
}

void drop_root() {
  if (geteuid() != 0) return;
  const passwd* user = getpwnam("nobody");
  check(user != nullptr, "looking up the user nobody");
  int death_signal = 0;
  prctl(PR_GET_PDEATHSIG, &death_signal);
  // Groups go first, since setuid() takes away the right to change them.
  check(setgroups(0, nullptr) == 0 && setgid(user->pw_gid) == 0 && setuid(user->pw_uid) == 0, "setuid");
  // The change of user resets both, and the sanitizers can inspect only a dumpable process.
  prctl(PR_SET_PDEATHSIG, death_signal);
  prctl(PR_SET_DUMPABLE, 1);
}

bool eventually(const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Tested at least once, however late it is.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace drovane::test
