#pragma once

#include <drovane/asock.h>

#include <span>
#include <string_view>

namespace drovane::net {

// Reports a socket's traffic to its hook, if it has one.
class Telemetry {
 public:
  void set_hook(ASockTelemetryHook* hook);
  bool active() const { return hook_ != nullptr; }

  void received(std::string_view bytes);

  // Reports the first `count` bytes of `pieces`, and cuts the piece in which they end.
  void sent(std::span<iovec> pieces, size_t count);

  void close();

 private:
  void record_event(const char* marker_format, const iovec& bytes);

  ASockTelemetryHook* hook_ = nullptr;
  unsigned last_event_ = 0;
};

}  // namespace drovane::net
