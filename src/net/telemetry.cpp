/*
 * Passes a socket's traffic to its hook, each transfer led by a marker with the time since the
 * previous event. Setting a hook starts that clock, and without a hook nothing is recorded.
 */
#include "net/telemetry.h"

#include <array>
#include <string>
#include <utility>

#include "base/text.h"
#include "net/bytes.h"

namespace drovane::net {
namespace {

constexpr const char* kReceivedMarker = "<%ld.%03ld<";
constexpr const char* kSentMarker = ">%ld.%03ld>";

}  // namespace

void Telemetry::set_hook(ASockTelemetryHook* hook) {
  hook_ = hook;
  last_event_ = GetNowMsecs();
}

void Telemetry::received(std::string_view bytes) {
  if (hook_) record_event(kReceivedMarker, to_iovec(bytes));
}

void Telemetry::sent(std::span<iovec> pieces, size_t count) {
  if (!hook_) return;
  // With pieces of 10, 20 and 30 bytes and a count of 25, the loop stops at the second piece with
  // 15 left, and that piece is cut to 15. The count must not exceed the total.
  size_t last = 0;
  while (count > pieces[last].iov_len) count -= pieces[last++].iov_len;
  pieces[last].iov_len = count;

  record_event(kSentMarker, pieces.front());
  if (last > 0) hook_->record(hook_, &pieces[1], static_cast<int>(last));
}

void Telemetry::close() {
  if (hook_ && hook_->close) hook_->close(hook_);
}

void Telemetry::record_event(const char* marker_format, const iovec& bytes) {
  const unsigned now = GetNowMsecs();
  // Unsigned subtraction stays right when the millisecond clock wraps. 1234 ms becomes "<1.234<".
  const long elapsed = now - std::exchange(last_event_, now);
  const std::string marker = string_printf(marker_format, elapsed / 1000, elapsed % 1000);
  const std::array pieces{to_iovec(marker), bytes};
  hook_->record(hook_, pieces.data(), pieces.size());
}

}  // namespace drovane::net
