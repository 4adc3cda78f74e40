#pragma once

#include <drovane/log.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drovane::log {

inline constexpr int kNoLog = -1;
inline constexpr int kNoSystemLog = -1;

// What hvlog_config() sets. Times are in seconds, sizes in bytes.
struct Options {
  std::optional<std::string> service_name;
  std::optional<std::string> process_name;
  std::optional<std::string> directory;
  int threshold = HVLOG_NOTICE;
  int syslog_facility = kNoSystemLog;

  uint32_t rollover_time = 86400;
  uint32_t expiry_time = 604800;
  uint32_t max_file_size = 2097152;
  uint32_t max_rolled_files = 10;
  uint32_t max_total_size = 20971520;

  // Accepted, but without any effect.
  int facility_index = 0;
  uint32_t min_free_disk_space = 5242880;
  int flush_interval = 60;
  int buffer_size = 0;

  bool uses_system_log() const { return syslog_facility != kNoSystemLog; }
};

// Applies the pairs in order, and creates the directory that they name. Returns the warnings to log.
std::vector<std::string> apply_pairs(Options& options, const LogOption* pairs);

}  // namespace drovane::log
