// Text handling. Letter case and character classes are ASCII's, whatever the daemon's locale.
#pragma once

#include <drovane/api.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drovane {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_alnum(char c) { return is_digit(c) || is_lower(c) || is_upper(c); }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr const char* or_empty(const char* text) { return text ? text : ""; }
constexpr bool is_null_or_empty(const char* text) { return !text || !*text; }

std::string to_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

// `text` without the white space around it.
std::string_view trim(std::string_view text);

// Every piece between separators, the empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

// The decimal number that `text` begins with, a minus sign allowed; none when it does not fit an int.
std::optional<int> parse_leading_int(std::string_view text);

// Whether `text` can be a language tag: letters, digits, '-' and '_' only, so that it names no other file
// when it becomes part of a path.
bool is_language_tag(std::string_view text);

// `text` with "?" for each control character, so that what a client sent cannot forge a log line.
std::string printable(std::string_view text);

// Copies as much of `text` as fits beside the terminator; false when it had to be cut.
bool copy_to_buffer(std::string_view text, std::span<char> buffer);

std::string string_printf(const char* format, ...) DROVANE_PRINTF(1, 2);

template <typename... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string result;
  ((result += pieces), ...);
  return result;
}

}  // namespace drovane
