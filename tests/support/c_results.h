// Turns results that the caller must release into values that a test can compare.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace drovane::test {

using Strings = std::vector<std::string>;

inline std::optional<std::string> take_string(char* text) {
  if (!text) return std::nullopt;
  std::string copy = text;
  std::free(text);
  return copy;
}

// Only looks at the null-terminated array.
inline Strings to_strings(const char* const* array) {
  Strings strings;
  for (; array && *array; ++array) strings.emplace_back(*array);
  return strings;
}

inline Strings take_strings(char** array) {
  Strings strings;
  for (char** next = array; next && *next; ++next) strings.push_back(*take_string(*next));
  std::free(array);
  return strings;
}

}  // namespace drovane::test
