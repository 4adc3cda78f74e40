#include "base/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace drovane {

void assertion_failed(const char* expression, const char* file, int line) noexcept {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::abort();
}

}  // namespace drovane
