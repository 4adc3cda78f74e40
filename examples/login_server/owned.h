#pragma once

#include <cstdlib>
#include <memory>

// A pointer from the library, with the function that releases it.
template <typename T, auto Release>
struct Releaser {
  void operator()(T* pointer) const { Release(pointer); }
};

template <typename T, auto Release = std::free>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;
