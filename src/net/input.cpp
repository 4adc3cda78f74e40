#include "net/input.h"

#include <algorithm>

namespace drovane::net {
namespace {

using Finding = LineScanner::Finding;

constexpr size_t kGrowthStep = 4096;

// Well below the step, so that the start of an ordinary line does not double an idle connection's buffer.
constexpr size_t kSmallestReceive = 1024;

}  // namespace

void Input::set_line_mode(bool strict, int terminator_mode, int max_length) {
  scanner_ = LineScanner(strict, max_length);
  terminator_mode_ = terminator_mode;
  start_afresh();
}

int Input::receive(std::span<char> destination) {
  if (destination.empty()) return 0;
  if (buffer_.empty()) return transport_.receive(destination);
  const size_t count = buffer_.view().copy(destination.data(), destination.size());
  buffer_.consume(count);
  start_afresh();
  return static_cast<int>(count);
}

void Input::push_back(std::string_view bytes) {
  buffer_.prepend(bytes);
  start_afresh();
}

int Input::ASock_InternalGetLine(char** line) {
  if (buffer_.empty()) {
    if (const int filled = fill(); filled <= 0) return filled;
  }
  *line = nullptr;
  Finding found = scanner_.scan(buffer_.view());
  while (found.kind == Finding::kIncomplete) {
    const int filled = fill();
    if (filled < 0) return filled;
    found = filled > 0 ? scanner_.scan(buffer_.view()) : scanner_.scan_last(buffer_.view());
    if (filled == 0 && found.kind == Finding::kIncomplete) return 0;
  }
  return found.kind == Finding::kLine ? deliver(found, line) : ASOCK_LINETOOLONG;
}

int Input::fill() {
  if (buffer_.room() < kSmallestReceive) {
    buffer_.reserve(buffer_.capacity() + std::max(kGrowthStep, buffer_.capacity() / 2));
  }
  const int count = transport_.receive(buffer_.free_space());
  if (count > 0) buffer_.commit(static_cast<size_t>(count));
  needs_more_ = count == ASOCK_WOULDBLOCK;
  return count;
}

int Input::deliver(const Finding& found, char** line) {
  // A pinned line is waiting for its callback.
  if (line_.use_count() != 1) line_ = std::make_shared<std::string>();
  std::string& text = *line_;
  text = found.content;
  switch (terminator_mode_) {
    case ASOCK_LINE_CRLF: text += "\r\n"; break;
    case ASOCK_LINE_KEEP: text += found.terminator.empty() ? "\n" : found.terminator; break;
    default: text += '\0'; break;
  }
  buffer_.consume(found.content.size() + found.terminator.size());
  start_afresh();
  *line = text.data();
  return static_cast<int>(text.size());
}

void Input::start_afresh() {
  scanner_.restart();
  needs_more_ = false;
}

}  // namespace drovane::net
