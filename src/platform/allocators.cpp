/*
 * Allocates memory or ends the process, so callers need not check for null. Sizes of 0 are raised
 * to 1, because the C functions may answer 0 with a null pointer that would pass for a failure.
 */
#include <drovane/platform/support.h>

#include <algorithm>
#include <cstring>

#include "base/c_memory.h"

using namespace drovane;

void* xmalloc(size_t size) noexcept { return allocated_or_die(std::malloc(std::max<size_t>(size, 1))); }

void* xcalloc(size_t count, size_t size) noexcept {
  return allocated_or_die(std::calloc(std::max<size_t>(count, 1), std::max<size_t>(size, 1)));
}

void* xrealloc(void* block, size_t size) noexcept {
  return allocated_or_die(std::realloc(block, std::max<size_t>(size, 1)));
}

char* xstrdup(const char* text) noexcept { return copy_string(text).release(); }

char* xstrndup(const char* text, size_t length) noexcept {
  return copy_string({text, strnlen(text, length)}).release();
}
