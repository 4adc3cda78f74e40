#include "log/system_log.h"

#include <syslog.h>

#include <atomic>

#include "base/immortal.h"

namespace drovane::log {
namespace {

static_assert(HVLOG_EMERGENCY == LOG_EMERG && HVLOG_DEBUG == LOG_DEBUG, "levels serve as priorities");

std::atomic<bool> syslog_opened = false;

// openlog() keeps the pointer, also after the log that named the process is closed.
struct Identity {
  std::string name;
};

}  // namespace

void open_system_log(const Options& options) {
  if (syslog_opened.exchange(true)) return;
  std::string& identity = immortal<Identity>().name;
  identity = options.process_name.value_or("Orivant");
  openlog(identity.c_str(), LOG_PID, options.syslog_facility);
}

void close_system_log() {
  if (syslog_opened.exchange(false)) closelog();
}

void write_system_log(int facility, int level, std::string_view message) {
  syslog(facility | level, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace drovane::log
