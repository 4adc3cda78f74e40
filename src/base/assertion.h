#pragma once

namespace drovane {

[[noreturn]] void assertion_failed(const char* expression, const char* file, int line) noexcept;

}  // namespace drovane

// Stops the process on a caller's programming error, in every kind of build. Nothing that a client, a
// certificate, a file or the directory sends may reach one.
#define DROVANE_ASSERT(condition) DROVANE_ASSERT_AS(condition, #condition)

// The same, where the text that operators know differs from the expression tested.
#define DROVANE_ASSERT_AS(condition, text) \
  ((condition) ? void() : ::drovane::assertion_failed(text, __FILE__, __LINE__))
