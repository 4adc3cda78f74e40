#include "log/line_format.h"

#include <drovane/platform/runtime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace drovane::log {
namespace {

constexpr size_t kFormatAreaSize = 1024;

// The conversion that `format` begins with, or its first character: what must be copied whole or not at all.
std::string_view next_element(const char* format) {
  if (*format != '%') return {format, 1};
  const size_t modifiers = std::strspn(format + 1, "-+ #'I0123456789.*$hlLqjzZt");
  return {format, 1 + modifiers + (format[1 + modifiers] ? 1 : 0)};
}

// Copies `format` to `area` with the error's text for each "%m", until the area is full. Returns the size
// of the copy with its terminator, or 0 when nothing was replaced.
size_t expand_error_text(const char* format, int error_number, std::span<char> area) {
  size_t size = 0;
  const auto append = [&](std::string_view element) {
    if (size + element.size() >= area.size()) return false;
    size += element.copy(&area[size], element.size());
    return true;
  };
  const auto append_literal = [&](const char& c) {
    return append(c == '%' ? "%%" : std::string_view(&c, 1));
  };

  const char* description = strerrordesc_np(error_number);
  const std::string_view error_text = description ? description : "unknown error";
  bool replaced = false;
  for (bool room = true; room && *format;) {
    const std::string_view element = next_element(format);
    format += element.size();
    replaced |= element == "%m";
    room = element == "%m" ? std::ranges::all_of(error_text, append_literal) : append(element);
  }
  area[size] = '\0';
  return replaced ? size + 1 : 0;
}

// How much of a printf result went into `room` bytes.
size_t printed_size(int result, size_t room) {
  return result < 0 ? 0 : std::min(static_cast<size_t>(result), room - 1);
}

}  // namespace

LineBuffer::LineBuffer(const char* format, int error_number) : format_(format), error_number_(error_number) {
  line_ = storage_;
  if (!std::strstr(format, "%m")) return;
  if (const size_t used = expand_error_text(format, error_number, line_.first(kFormatAreaSize))) {
    format_ = storage_.data();
    line_ = line_.subspan(used);
  }
}

std::string_view LineBuffer::build(const LineOrigin& origin, int flags, va_list arguments) {
  const bool raw = flags & HVLOG_RAW;
  const size_t room = line_.size() - 2;
  size_t size = 0;
  if (!raw) {
    size = printed_size(
        std::snprintf(line_.data(), room, "[%s] %s %s[%lu]: %s %s: ", origin.timestamp, origin.host,
                      origin.process_name, origin.process_id, facility_name(flags), level_name(flags)),
        room);
  }
  // A "%m" beyond the copy area is left to the C library.
  errno = error_number_;
  size += printed_size(std::vsnprintf(&line_[size], room - size, format_, arguments), room - size);
  if (!raw && (size == 0 || line_[size - 1] != '\n')) line_[size++] = '\n';
  return {line_.data(), size};
}

}  // namespace drovane::log

char* hvlog_gettimestamp(const time_t* when, char* buffer) noexcept {
  constexpr size_t kDateSize = 39;
  tm local{};
  mtlocaltime(when, &local);
  const size_t length = std::strftime(buffer, kDateSize, "%d/%b/%Y:%H:%M:%S", &local);
  const auto minutes = static_cast<unsigned>(std::labs(local.tm_gmtoff) / 60);
  std::snprintf(buffer + length, HVLOG_TIMESTAMP_SIZE - length, " %c%02u%02u",
                local.tm_gmtoff < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
  return buffer;
}
