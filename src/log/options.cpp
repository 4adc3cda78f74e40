#include "log/options.h"

#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/text.h"
#include "log/line_format.h"

namespace drovane::log {
namespace {

constexpr std::pair<const char*, int> syslog_facilities[] = {
    {"none", kNoSystemLog}, {"", kNoSystemLog},     {"user", LOG_USER},     {"mail", LOG_MAIL},
    {"daemon", LOG_DAEMON}, {"local0", LOG_LOCAL0}, {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2},
    {"local3", LOG_LOCAL3}, {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},
    {"local7", LOG_LOCAL7}};

constexpr std::pair<const char*, uint32_t Options::*> kLimits[] = {
    {"rollovertime", &Options::rollover_time},   {"expirytime", &Options::expiry_time},
    {"maxlogfilesize", &Options::max_file_size}, {"maxlogfiles", &Options::max_rolled_files},
    {"maxlogsize", &Options::max_total_size},    {"minfreediskspace", &Options::min_free_disk_space}};

template <typename Value, size_t Size>
std::optional<Value> look_up(const std::pair<const char*, Value> (&table)[Size], std::string_view name) {
  for (const auto& [key, value] : table) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<int> index_of(std::span<const char* const> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (equals_ignoring_case(names[i], name)) return static_cast<int>(i);
  }
  return std::nullopt;
}

int parse_threshold(std::string_view value) {
  if (equals_ignoring_case(value, "Nolog")) return kNoLog;
  return index_of(hvlog_levels, value).value_or(HVLOG_INFORMATION);
}

int parse_facility(std::string_view value) {
  if (equals_ignoring_case(value, "Unknown")) return hvlog_facilities.size();
  return index_of(hvlog_facilities, value).value_or(0);
}

// A number too large must not wrap around to a small limit, which would delete logs. A negative one is huge.
uint32_t parse_limit(const char* value, uint32_t fallback) {
  const long number = std::clamp<long>(std::atol(value), INT_MIN, UINT32_MAX);
  return number == 0 ? fallback : static_cast<uint32_t>(number);
}

bool fill_once(std::optional<std::string>& field, const char* value) {
  if (field) return false;
  field = value;
  return true;
}

// False for a value that is refused.
bool apply_pair(Options& options, std::string_view name, const char* value) {
  const auto is = [name](std::string_view known) { return equals_ignoring_case(name, known); };
  const Options defaults;
  if (is("logdir")) {
    if (fill_once(options.directory, value)) mkdir(value, 0700);
  } else if (is("servicename")) {
    fill_once(options.service_name, value);
  } else if (is("processname")) {
    fill_once(options.process_name, value);
  } else if (is("loglevel")) {
    options.threshold = parse_threshold(value);
  } else if (is("logfacility")) {
    options.facility_index = parse_facility(value);
  } else if (is("flushinterval")) {
    options.flush_interval = std::atoi(value) < 1 ? defaults.flush_interval : std::atoi(value);
  } else if (is("buffersize")) {
    options.buffer_size = std::atoi(value);
  } else if (is("syslogfacility")) {
    const auto facility = look_up(syslog_facilities, value);
    if (!facility) return false;
    options.syslog_facility = *facility;
  } else if (const auto limit = look_up(kLimits, name)) {
    options.** limit = parse_limit(value, defaults.**limit);
  }
  return true;
}

}  // namespace

std::vector<std::string> apply_pairs(Options& options, const LogOption* pairs) {
  std::vector<std::string> warnings;
  for (const LogOption* pair = pairs; pair && pair->name; ++pair) {
    if (!pair->value) continue;
    if (!apply_pair(options, pair->name, pair->value)) {
      warnings.push_back(string_printf("invalid value for option logfile.%s.%s: %s ",
                                       options.service_name.value_or("?").c_str(), pair->name, pair->value));
    }
    if (equals_ignoring_case(pair->name, "loglevel") && options.threshold == kNoLog) break;
  }
  return warnings;
}

}  // namespace drovane::log
