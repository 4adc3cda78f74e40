#pragma once

#include <drovane/log.h>

#include <array>
#include <span>
#include <string_view>

namespace drovane::log {

inline constexpr std::array hvlog_levels = {"Emergency", "Alert",  "Critical",    "Error",
                                            "Warning",   "Notice", "Information", "Debug"};
inline constexpr std::array hvlog_facilities = {"General", "LDAP",     "Network", "User",
                                                "Account", "Protocol", "Stats",   "Store"};

constexpr int level_of(int flags) { return flags & HVLOG_LEVEL_MASK; }
constexpr const char* level_name(int flags) { return hvlog_levels[static_cast<size_t>(level_of(flags))]; }
constexpr const char* facility_name(int flags) {
  return hvlog_facilities[static_cast<size_t>(flags & HVLOG_FACILITY_MASK) >> 3];
}

// Who writes a line, and when.
struct LineOrigin {
  const char* timestamp;
  const char* host;
  const char* process_name;
  unsigned long process_id;
};

// The stack memory of one log call: its format with "%m" expanded, and behind that the line.
class LineBuffer {
 public:
  LineBuffer(const char* format, int error_number);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // The result points into this buffer.
  std::string_view build(const LineOrigin& origin, int flags, va_list arguments);

 private:
  std::array<char, 3072> storage_;
  const char* format_;
  std::span<char> line_;
  int error_number_;
};

}  // namespace drovane::log
