#include "net/line_scanner.h"

#include <algorithm>

namespace drovane::net {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kNone = std::string_view::npos;

// How far CR and LF bytes, which do not count at the end of its content, may take a line beyond the limit.
constexpr size_t kUncountedBytes = 4096;

// The first CR or LF at or after `from`, or the end. Two fast searches beat one that goes byte by byte; the
// window keeps the first from running through a whole buffer of lines that end with the other byte.
size_t find_line_break(std::string_view text, size_t from) {
  constexpr size_t kWindow = 256;
  for (; from < text.size(); from += kWindow) {
    const std::string_view window = text.substr(from, kWindow);
    const size_t line_feed = window.find('\n');
    const size_t first = std::min(line_feed, window.substr(0, line_feed).find('\r'));
    if (first != kNone) return from + first;
  }
  return text.size();
}

}  // namespace

LineScanner::LineScanner(bool strict, int max_length) : strict_(strict) {
  if (max_length > 0) max_length_ = std::min(static_cast<size_t>(max_length), kLongestLine);
}

LineScanner::Finding LineScanner::scan(std::string_view text) {
  return strict_ ? scan_strictly(text) : scan_leniently(text);
}

LineScanner::Finding LineScanner::scan_last(std::string_view text) const {
  if (strict_) return {Finding::kIncomplete};
  return {Finding::kLine, text.substr(0, scanned_), text.substr(scanned_)};
}

LineScanner::Finding LineScanner::scan_strictly(std::string_view text) {
  const size_t end = text.find(kCrLf, scanned_);
  // The CR is included, since it also is when it has arrived ahead of its LF.
  const std::string_view unterminated = end == kNone ? text : text.substr(0, end + 1);
  if (unterminated.size() > max_length_ + kUncountedBytes ||
      unterminated.find_first_not_of(kCrLf, std::max(max_length_, scanned_)) != kNone) {
    return {Finding::kTooLong};
  }
  if (end != kNone) return {Finding::kLine, text.substr(0, end), kCrLf};
  scanned_ = text.size() - (text.ends_with('\r') ? 1 : 0);
  return {Finding::kIncomplete};
}

LineScanner::Finding LineScanner::scan_leniently(std::string_view text) {
  scanned_ = find_line_break(text, scanned_);
  if (scanned_ > max_length_) return {Finding::kTooLong};
  const std::string_view rest = text.substr(scanned_);
  // Only the byte after a CR tells whether the CR is the whole terminator.
  if (rest.empty() || rest == "\r") return {Finding::kIncomplete};
  return {Finding::kLine, text.substr(0, scanned_), rest.starts_with(kCrLf) ? kCrLf : rest.substr(0, 1)};
}

}  // namespace drovane::net
