#pragma once

#include <drovane/log.h>

#include <array>
#include <initializer_list>
#include <span>
#include <string>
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
  time_t time;
  std::string_view writer;  // from describe_writer()
};

// "host process[pid]", with the host's name as it was at the first call.
std::string describe_writer(std::string_view process_name, unsigned long pid);

// The stack memory of one log call: its format with "%m" expanded, and behind that the line.
class LineBuffer {
 public:
  LineBuffer(const char* format, int error_number);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // The results point into this buffer.
  std::string_view build(const LineOrigin& origin, int flags, va_list arguments);
  std::string_view build_for_system_log(int flags, va_list arguments);

 private:
  // Both cut what would make the line longer than `limit`.
  void append(std::initializer_list<std::string_view> pieces, size_t limit);
  void append_text(va_list arguments, size_t limit);

  std::array<char, 3072> storage_;
  const char* format_;
  std::span<char> line_;
  size_t size_ = 0;
  int error_number_;
};

}  // namespace drovane::log
