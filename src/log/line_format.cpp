#include "log/line_format.h"

#include <drovane/platform/runtime.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/text.h"
#include "log/plain_format.h"

namespace drovane::log {
namespace {

constexpr size_t kFormatAreaSize = 1024;

// What the text leaves of the buffer: for a line's end, and for the facility's name in the system log.
constexpr size_t kLineReserve = 3;
constexpr size_t kSystemLogReserve = 20;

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

std::array<char, 256> read_host_name() {
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {"localhost"};
  name[std::strcspn(name.data(), ".")] = '\0';
  return name;
}

// "Facility Level: " for each facility and level, since each piece of a line costs a copy of its own. Made
// by the compiler, so that a log call from another library's constructor finds it ready.
struct Category {
  std::array<char, 24> text;
  size_t size;
};

constexpr auto categories = [] {
  std::array<Category, hvlog_facilities.size() * hvlog_levels.size()> names{};
  for (size_t facility = 0; facility < hvlog_facilities.size(); ++facility) {
    for (size_t level = 0; level < hvlog_levels.size(); ++level) {
      Category& name = names[facility * hvlog_levels.size() + level];
      for (const std::string_view piece :
           {std::string_view(hvlog_facilities[facility]), std::string_view(" "),
            std::string_view(hvlog_levels[level]), std::string_view(": ")}) {
        for (const char c : piece) name.text[name.size++] = c;
      }
    }
  }
  return names;
}();

std::string_view category_of(int flags) {
  const Category& category =
      categories[static_cast<size_t>(flags & (HVLOG_FACILITY_MASK | HVLOG_LEVEL_MASK))];
  return {category.text.data(), category.size};
}

// Making a time stamp costs as much as writing a line, so each thread keeps that of its last second.
const char* timestamp_of(time_t time) {
  thread_local struct {
    time_t time = -1;
    std::array<char, HVLOG_TIMESTAMP_SIZE> text{};
  } last;
  if (std::exchange(last.time, time) != time) hvlog_gettimestamp(&time, last.text.data());
  return last.text.data();
}

}  // namespace

std::string describe_writer(std::string_view process_name, unsigned long pid) {
  static const auto host = read_host_name();
  return concat(host.data(), ' ', process_name, '[', std::to_string(pid), ']');
}

LineBuffer::LineBuffer(const char* format, int error_number) : format_(format), error_number_(error_number) {
  line_ = storage_;
  if (!std::strstr(format, "%m")) return;
  if (const size_t used = expand_error_text(format, error_number, line_.first(kFormatAreaSize))) {
    format_ = storage_.data();
    line_ = line_.subspan(used);
  }
}

void LineBuffer::append(std::initializer_list<std::string_view> pieces, size_t limit) {
  for (const std::string_view piece : pieces) size_ += piece.copy(&line_[size_], limit - size_);
}

void LineBuffer::append_text(va_list arguments, size_t limit) {
  if (const auto length = format_plainly(line_.subspan(size_, limit - size_), format_, arguments)) {
    size_ += *length;
    return;
  }
  // A "%m" beyond the copy area is left to the C library.
  errno = error_number_;
  const int length = std::vsnprintf(&line_[size_], limit - size_ + 1, format_, arguments);
  if (length > 0) size_ = std::min(size_ + static_cast<size_t>(length), limit);
}

std::string_view LineBuffer::build(const LineOrigin& origin, int flags, va_list arguments) {
  const bool raw = flags & HVLOG_RAW;
  const size_t limit = line_.size() - kLineReserve;
  if (!raw) {
    append({"[", timestamp_of(origin.time), "] ", origin.writer, ": ", category_of(flags)}, limit);
  }
  append_text(arguments, limit);
  if (!raw && line_[size_ - 1] != '\n') line_[size_++] = '\n';
  return {line_.data(), size_};
}

std::string_view LineBuffer::build_for_system_log(int flags, va_list arguments) {
  append({facility_name(flags), ": "}, kSystemLogReserve);
  append_text(arguments, size_ + line_.size() - kSystemLogReserve);
  if (line_[size_ - 1] == '\n') --size_;
  return {line_.data(), size_};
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
