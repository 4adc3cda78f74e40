#include "base/c_memory.h"

#include <cstdio>

namespace drovane {

void* allocated_or_die(void* block) noexcept {
  if (block) return block;
  // The logger is no help here: it may be the one that ran out.
  std::fputs("Fatal error: out of memory\n", stderr);
  std::abort();
}

CString copy_string(std::string_view text) {
  CString copy(static_cast<char*>(allocated_or_die(std::malloc(text.size() + 1))));
  copy.get()[text.copy(copy.get(), text.size())] = '\0';
  return copy;
}

CString copy_string_or_null(const char* text) { return text ? copy_string(text) : nullptr; }

void free_string_array(char** array) noexcept {
  for (char* text : until_null(array)) std::free(text);
  std::free(array);
}

}  // namespace drovane
