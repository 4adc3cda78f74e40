#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/immortal.h"
#include "base/text.h"
#include "log/line_format.h"
#include "log/log_file.h"
#include "log/options.h"
#include "log/shared_slot.h"
#include "log/system_log.h"

namespace drovane::log {
namespace {

std::atomic<int> log_options = 0;

void write_standard_error(std::string_view line) {
  if (!(log_options & HVLOG_OPTION_NO_STDERR)) retry_write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

// A log as one call sees it from start to end. Configuring the log makes a new one.
struct Setup {
  Options options;
  std::string writer;
  std::string path;               // empty without a directory or a service name
  std::shared_ptr<LogFile> file;  // there whenever the log has a path and does not use the system log
};

}  // namespace drovane::log

using namespace drovane;
using namespace drovane::log;

struct LogSettings {
 public:
  LogSettings() { reset(); }

  void reset() { publish({}, nullptr); }

  void configure(const LogOption* pairs) {
    Setup setup = *setup_.get();
    const auto warnings = apply_pairs(setup.options, pairs);
    if (setup.options.uses_system_log()) {
      open_system_log(setup.options);
    } else if (setup.options.service_name && !setup.file) {
      setup.file = std::make_shared<LogFile>(*setup.options.service_name);
    }
    publish(setup.options, setup.file);
    for (const std::string& warning : warnings) hvlog(nullptr, HVLOG_WARNING, "%s", warning.c_str());
  }

  bool accepts(int flags) const { return level_of(flags) <= highest_level_; }

  [[gnu::always_inline]] void write(int flags, LineBuffer& buffer, va_list arguments) const {
    const auto setup = setup_.get();
    if (setup->options.uses_system_log()) {
      write_system_log(setup->options.syslog_facility, level_of(flags),
                       buffer.build_for_system_log(flags, arguments));
      return;
    }
    const LineOrigin origin{time(nullptr), setup->writer};
    const std::string_view line = buffer.build(origin, flags, arguments);
    if (!send_to_file(*setup, origin, flags, line)) write_standard_error(line);
  }

  void roll_over(int flags) const {
    const auto setup = setup_.get();
    if (setup->options.uses_system_log()) return;
    send_to_file(*setup, {time(nullptr), setup->writer}, flags, std::nullopt);
  }

 private:
  void publish(const Options& options, std::shared_ptr<LogFile> file) {
    const bool has_path = options.directory && options.service_name;
    setup_.replace(std::make_shared<const Setup>(Setup{
        .options = options,
        .writer = describe_writer(options.process_name.value_or(""), process_id_),
        .path = has_path ? concat(*options.directory, '/', *options.service_name) : "",
        .file = std::move(file),
    }));
    highest_level_ = options.uses_system_log() ? HVLOG_DEBUG : options.threshold;
  }

  bool send_to_file(const Setup& setup, const LineOrigin& origin, int flags,
                    std::optional<std::string_view> line) const {
    if (setup.path.empty()) return false;
    if (effective_user_ == 0) flags |= HVLOG_NOLOCK;
    return setup.file->serve({setup.options, setup.path, origin, flags, line});
  }

  const unsigned long process_id_ = process_id();
  const uid_t effective_user_ = geteuid();
  // Kept apart from the setup, so that a dropped line costs one load.
  std::atomic<int> highest_level_ = kNoLog;
  SharedSlot<const Setup> setup_;
};

namespace {

// Null until the default log's first use.
std::atomic<LogSettings*> default_log_in_use = nullptr;

void default_cleanup() noexcept {
  default_log_in_use.load()->reset();
  close_system_log();
}

LogSettings& default_log() {
  static LogSettings* const settings = [] {
    default_log_in_use = &immortal<LogSettings>();
    std::atexit(default_cleanup);
    return default_log_in_use.load();
  }();
  return *settings;
}

}  // namespace

void hvlog(LogSettings* log, int flags, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  hvlogv(log, flags, format, arguments);
  va_end(arguments);
}

void hvlogv(LogSettings* log, int flags, const char* format, va_list arguments) noexcept {
  const int error_number = errno;
  const LogSettings& settings = log ? *log : default_log();
  if (settings.accepts(flags)) {
    if (format) {
      LineBuffer buffer(format, error_number);
      settings.write(flags, buffer, arguments);
    } else {
      settings.roll_over(flags);
    }
  }
  errno = error_number;
}

void hvlog_rollover(LogSettings* log) noexcept { hvlog(log, 0, nullptr); }

void hvlog_flush(LogSettings* log) noexcept {
  if (!log) default_log();
}

void hvlog_setoptions(int options) noexcept { log_options = options; }

LogSettings* hvlog_open() noexcept { return new (std::nothrow) LogSettings; }

LogSettings* hvlog_config(LogSettings* log, const LogOption* options) noexcept {
  // Whichever log this is, the default log's exit handler has to be there to close the system log.
  LogSettings& fallback = default_log();
  if (!log) log = &fallback;
  log->configure(options);
  return log;
}

void hvlog_close(LogSettings* log) noexcept {
  if (log && log == default_log_in_use) {
    log->reset();
  } else {
    delete log;
  }
}
