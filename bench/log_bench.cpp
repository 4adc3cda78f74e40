#include <drovane/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "harness.h"
#include "support/instance.h"

using namespace drovane;

namespace {

void log_line() { hvlog(nullptr, HVLOG_ACCOUNT | HVLOG_NOTICE, "login %s %s %d", "192.0.2.7", "alice", 993); }

// Root takes no lock. Only the effective id changes, so that the report can still be written.
void configure_log_as_ordinary_user(const test::Instance& instance) {
  constexpr uid_t kNobody = 65534;
  const uid_t original = geteuid();
  if (original == 0 && seteuid(kNobody) != 0) std::abort();
  hvlog_flush(nullptr);
  if (seteuid(original) != 0 || config_initlog("imap", "imapd") != 0) std::abort();
  if (test::list_directory(instance.directory().path("lock")).empty()) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const test::Instance instance(
      {{"logfile.imap.logdir", "INSTANCEDIR/log"}, {"logfile.imap.maxlogfilesize", "2000000000"}});
  configure_log_as_ordinary_user(instance);
  const std::string log_path = instance.directory().path("log/imap");
  const std::string bare_path = instance.directory().write("log/bare", "");
  const int bare = open(bare_path.c_str(), O_WRONLY | O_APPEND);

  // A daemon has threads. Without one, the process's own mutexes and reference counts would cost nothing.
  std::thread(pause).detach();

  log_line();
  const std::string first_lines = test::read_file(log_path);
  const std::string line = first_lines.substr(first_lines.find('\n') + 1);

  // The log is shared with the other processes of an instance, which could roll it at any time.
  bench::compare(
      "hvlog", 1.25,
      [&](benchmark::State& state) {
        test::write_file(log_path, line);
        for (auto _ : state) log_line();
      },
      [&](benchmark::State& state) {
        test::write_file(bare_path, line);
        for (auto _ : state) benchmark::DoNotOptimize(write(bare, line.data(), line.size()));
      });
  return bench::run(argc, argv);
}
