#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "log/options.h"

namespace drovane::log {

// Deletes rolled files by count, age and total size, to make room for the current file of `current_size`
// bytes. Returns the highest of `sequence` and those in the directory; none when that cannot be opened.
std::optional<uint32_t> expire_rolled_files(const Options& options, uint32_t sequence, off_t current_size,
                                            time_t now);

}  // namespace drovane::log
