// Memory that crosses the C interface: it comes from malloc(), since callers release it with free().
#pragma once

#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/handle.h"

namespace drovane {

// Returns `block`, or ends the process when the allocation that gave it failed.
void* allocated_or_die(void* block) noexcept;

template <typename T>
using CPtr = Handle<T, std::free>;
using CString = CPtr<char>;

// Zeroed storage for `count` plain records.
template <typename T>
CPtr<T> allocate_zeroed(size_t count = 1) {
  // NOLINTNEXTLINE(bugprone-sizeof-expression): T is a pointer in an array of strings
  return CPtr<T>(static_cast<T*>(allocated_or_die(std::calloc(count, sizeof(T)))));
}

CString copy_string(std::string_view text);

// Null stays null.
CString copy_string_or_null(const char* text);

// Null-terminated arrays of strings, in which the array and each string are allocated separately.
void free_string_array(char** array) noexcept;
using CStringArray = Handle<char*, free_string_array>;

template <typename Strings>
CStringArray copy_string_array(const Strings& strings) {
  CStringArray array(allocate_zeroed<char*>(std::size(strings) + 1).release());
  char** next = array.get();
  for (const auto& text : strings) *next++ = copy_string(text).release();
  return array;
}

// The elements of a null-terminated array of pointers; none for a null array.
template <typename T>
std::span<T> until_null(T* array) {
  size_t count = 0;
  while (array && array[count]) ++count;
  return {array, count};
}

// Fills an output parameter that the caller may leave null.
template <typename T>
void store_result(T* destination, std::type_identity_t<T> value) {
  if (destination) *destination = value;
}

}  // namespace drovane
