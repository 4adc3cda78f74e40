#pragma once

#include <string_view>

#include "log/options.h"

namespace drovane::log {

// The process has one system log, so the first log that opens it gives it its identity.
void open_system_log(const Options& options);
void close_system_log();

void write_system_log(int facility, int level, std::string_view message);

}  // namespace drovane::log
