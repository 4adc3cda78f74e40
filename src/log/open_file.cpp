#include "log/open_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include "base/text.h"
#include "config/file_owner.h"
#include "platform/files.h"
#include "platform/fresh_file.h"

namespace drovane::log {
namespace {

DROVANE_PRINTF(2, 3)
std::string line_of(const LineOrigin& origin, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string line(LineBuffer(format, 0).build(origin, HVLOG_GENERAL | HVLOG_INFORMATION, arguments));
  va_end(arguments);
  return line;
}

std::string header_of(const LineOrigin& origin) {
  return line_of(origin, "Log created (%lu)", static_cast<unsigned long>(origin.time));
}

// The server's user, who must be able to open the file; without one, those who may write the directory.
FreshFile fresh_log_file(std::string_view header) {
  FreshFile file{.contents = header, .flags = O_APPEND};
  if (const auto server = config::server_owner()) file.owner = std::pair(server->user, server->group);
  return file;
}

// Opens `path`, following a link at its end only where root or this process's user made it. Whoever else
// may write the log directory, such as the server's user beside a root writer, would otherwise choose which
// file this process appends to or makes. The link is read through a descriptor of its own, so that another
// link put in its place meanwhile is never the one followed.
UniqueFd open_through_trusted_links(const std::string& path, int flags, mode_t mode) {
  constexpr int kMostLinks = 8;
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    UniqueFd fd(ovra_open(current.c_str(), flags | O_NOFOLLOW, mode));
    if (fd || errno != ELOOP) return fd;
    const UniqueFd link(open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!link || fstat(link.get(), &status) != 0) return {};
    if (!S_ISLNK(status.st_mode)) continue;  // replaced by a file meanwhile
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
      errno = ELOOP;
      return {};
    }
    std::array<char, PATH_MAX> target{};
    const ssize_t length = readlinkat(link.get(), "", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) == target.size()) {
      if (length >= 0) errno = ENAMETOOLONG;
      return {};
    }
    const std::string_view next(target.data(), static_cast<size_t>(length));
    const size_t slash = current.rfind('/');
    current = next.starts_with('/') || slash == std::string::npos
                  ? std::string(next)
                  : concat(std::string_view(current).substr(0, slash + 1), next);
  }
  errno = ELOOP;
  return {};
}

}  // namespace

UniqueFd OpenFile::open_or_make(const std::string& path, const LineOrigin& origin, bool with_header,
                                bool& made) {
  made = false;
  constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC;
  // A few rounds, for a file that another writer makes or rolls meanwhile.
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    UniqueFd fd = open_through_trusted_links(path, kFlags, 0);
    if (fd || errno != ENOENT) return fd;
    const std::string header = with_header ? header_of(origin) : "";
    fd = make_fresh_file(path, fresh_log_file(header));
    made = static_cast<bool>(fd);
    if (fd || errno != EEXIST) return fd;
  }
  // Such as a trusted link that leads nowhere: the file is made where the link leads, as a plain open would.
  return open_through_trusted_links(path, kFlags | O_CREAT, 0666);
}

size_t OpenFile::begin(const LineOrigin& origin, bool with_header) {
  creation_time_ = origin.time;
  config::give_to_server(fd());
  if (!with_header) return 0;
  return append(header_of(origin));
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
