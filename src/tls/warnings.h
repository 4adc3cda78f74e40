#pragma once

#include <drovane/sslinit.h>

#include <string>

namespace drovane::tls {

// The caller's warning function, which may be null, with its argument.
struct WarningSink {
  SVRCOREWarnFunc function;
  void* argument;
};

inline void SVRCORE_warn(const WarningSink& sink, const std::string& message) {
  if (sink.function) sink.function(sink.argument, message.c_str());
}

}  // namespace drovane::tls
