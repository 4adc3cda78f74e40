#pragma once

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <span>

namespace drovane::log {

// Formats as vsnprintf() does, into `area` and cut to its size, when `format` holds no other conversions than
// %s, %c, %d, %i, %u, %x and %%, without flags, width or precision, and with no length but l, ll or z.
// Returns the length written; none, with the arguments untouched, for any other format. The C library's
// formatter costs a third of a line's write, and nearly all lines are of this kind.
std::optional<size_t> format_plainly(std::span<char> area, const char* format, va_list arguments);

}  // namespace drovane::log
