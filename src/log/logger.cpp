#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "log/line_format.h"

struct LogSettings {
  unsigned long pid = process_id();
  int threshold = HVLOG_NOTICE;
};

namespace drovane::log {
namespace {

std::atomic<int> log_options = 0;

const char* host() {
  static const auto name = [] {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) return std::array<char, 256>{"localhost"};
    buffer[std::strcspn(buffer.data(), ".")] = '\0';
    return buffer;
  }();
  return name.data();
}

LogSettings& default_log() {
  static LogSettings settings;
  return settings;
}

void write_line(const LogSettings& settings, int flags, LineBuffer& buffer, va_list arguments) {
  const time_t now = time(nullptr);
  std::array<char, HVLOG_TIMESTAMP_SIZE> timestamp{};
  hvlog_gettimestamp(&now, timestamp.data());
  const std::string_view line = buffer.build({timestamp.data(), host(), "", settings.pid}, flags, arguments);
  if (!(log_options & HVLOG_OPTION_NO_STDERR)) retry_write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace
}  // namespace drovane::log

using namespace drovane::log;

void hvlog(LogSettings* log, int flags, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  hvlogv(log, flags, format, arguments);
  va_end(arguments);
}

void hvlogv(LogSettings* log, int flags, const char* format, va_list arguments) noexcept {
  const int error_number = errno;
  const LogSettings& settings = log ? *log : default_log();
  if (format && level_of(flags) <= settings.threshold) {
    LineBuffer buffer(format, error_number);
    write_line(settings, flags, buffer, arguments);
  }
  errno = error_number;
}

void hvlog_setoptions(int options) noexcept { log_options = options; }
