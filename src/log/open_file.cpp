#include "log/open_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "config/file_owner.h"
#include "platform/files.h"

namespace drovane::log {
namespace {

DROVANE_PRINTF(3, 4)
size_t append_header(const OpenFile& file, const LineOrigin& origin, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const size_t written =
      file.append(LineBuffer(format, 0).build(origin, HVLOG_GENERAL | HVLOG_INFORMATION, arguments));
  va_end(arguments);
  return written;
}

}  // namespace

size_t OpenFile::begin(const LineOrigin& origin, bool with_header) {
  creation_time_ = origin.time;
  fresh_ = false;
  config::give_to_server(fd());
  if (!with_header) return 0;
  return append_header(*this, origin, "Log created (%lu)", static_cast<unsigned long>(origin.time));
}

// The number behind the first parenthesis, which is the header's; else the time of the last change.
time_t OpenFile::read_creation_time() const {
  constexpr size_t kHeaderSize = 255;
  std::array<char, kHeaderSize> start{};
  const char* end = start.data() + std::max<ssize_t>(pread(fd(), start.data(), start.size(), 0), 0);
  const char* parenthesis = std::find(start.cbegin(), end, '(');
  uint32_t recorded = 0;
  if (parenthesis != end && std::from_chars(parenthesis + 1, end, recorded).ec == std::errc())
    return recorded;

  struct stat status {};
  return fstat(fd(), &status) == 0 ? status.st_ctime : time(nullptr);
}

std::optional<struct stat> OpenFile::is_at(const std::string& path) const {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0 || !is_same_file(status_, named)) return std::nullopt;
  return named;
}

}  // namespace drovane::log
