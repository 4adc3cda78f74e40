#pragma once

#include <cstddef>
#include <functional>

namespace drovane::test {

// How often the calling thread allocates while it runs `work`, in the C library too.
size_t count_allocations(const std::function<void()>& work);

}  // namespace drovane::test
