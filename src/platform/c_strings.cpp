/*
 * Lower-cases and splits C strings in the caller's own buffer, which must therefore be writable
 * and null-terminated.
 */
#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>

#include <cstring>

#include "base/text.h"

using namespace drovane;

char* lcase(char* text) noexcept {
  for (char* p = text; *p; ++p) *p = to_lower(*p);
  return text;
}

char* ovra_strtok(char* text, const char* delimiters, char** state) noexcept {
  return strtok_r(text, delimiters, state);
}
