/*
 * Counts the calling thread's allocations through the sanitizers' hook or, without them, by
 * replacing malloc, calloc and realloc with versions that count and pass on to glibc.
 */
#include "support/allocation_counter.h"

namespace {
thread_local size_t allocations = 0;
}

extern "C" {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

void __sanitizer_malloc_hook(const volatile void*, size_t) { ++allocations; }

#else

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) noexcept {
  ++allocations;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  ++allocations;
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
  // Counts a resize in place and a failed call too.
  ++allocations;
  return __libc_realloc(block, size);
}

#endif
}

size_t drovane::test::count_allocations(const std::function<void()>& work) {
  const size_t before = allocations;
  work();
  return allocations - before;
}
