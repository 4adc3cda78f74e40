#include "config/file_parser.h"

#include <drovane/log.h>

#include <algorithm>

#include "base/c_memory.h"
#include "base/text.h"

namespace drovane::config {
namespace {

constexpr int kNameLimit = 512;
constexpr size_t kExcerptLength = 79;

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

bool is_name_character(char c) {
  return is_alnum(c) || std::string_view("-.;_*").find(c) != std::string_view::npos;
}

bool semicolons_begin_language_tags(std::string_view name) {
  constexpr std::string_view kMarker = ";lang-";
  for (size_t at = name.find(';'); at != std::string_view::npos; at = name.find(';', at + 1)) {
    const std::string_view suffix = name.substr(at);
    if (!suffix.starts_with(kMarker) || suffix.size() == kMarker.size()) return false;
  }
  return true;
}

// What a backslash and `c` stand for; NUL when they are no escape.
char unescape(char c) {
  switch (c) {
    case '"':
    case '\\': return c;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

std::string excerpt(std::string_view text) {
  text = text.substr(0, kExcerptLength);
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

bool reject_line(const char* error, std::string_view line) {
  hvlog(nullptr, HVLOG_ERROR, "func=_configdrv_file_readoption; error=%s; line=%s", error,
        excerpt(line).c_str());
  return false;
}

bool reject_data(const char* error, std::string_view data) {
  hvlog(nullptr, HVLOG_ERROR, "func=_configdrv_file_readoption; error=%s; data=%s", error,
        excerpt(data).c_str());
  return false;
}

}  // namespace

bool is_valid_option_name(std::string_view name) {
  return !name.empty() && name.size() < kNameLimit && std::ranges::all_of(name, is_name_character) &&
         semicolons_begin_language_tags(name);
}

bool is_bare_value_byte(char c) {
  return c != '\0' && !is_blank(c) && !is_line_break(c) && c != '"' && c != ',' && c != '\\';
}

bool FileParser::_configdrv_file_readoption(KvEntryHandle& entry) {
  entry.reset();
  if (at_end()) return true;
  if (skip('!')) {
    skip_comment();
    return true;
  }
  if (is_space(rest_.front())) {
    const std::string_view line = rest_;
    skip_blanks();
    return skip_line_ends() > 0 || reject_line("bad comment line", line);
  }

  std::string name;
  std::vector<std::string> values;
  if (!read_name(name) || !read_values(values)) return false;
  if (!values.empty()) entry.reset(kvCreateEntry2(name.c_str(), copy_string_array(values).get()));
  return true;
}

bool FileParser::read_name(std::string& name) {
  const std::string_view line = rest_;
  name = take_while(is_name_character);
  if (name.empty()) return reject_line("option name contains illegal character", line);
  if (at_end()) return reject_line("option name not followed by =value", line);
  if (name.size() >= kNameLimit) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configdrv_file_readoption; error=option name is too long; line=%s: maxoptionnamelength=%d",
          excerpt(line).c_str(), kNameLimit);
    return false;
  }
  if (!semicolons_begin_language_tags(name))
    return reject_line("option name contains illegal character", line);

  skip_blanks();
  if (!skip('=')) return reject_line("option name should be followed by '='", line);
  skip_blanks();
  return true;
}

bool FileParser::read_values(std::vector<std::string>& values) {
  for (;;) {
    const std::string_view start = rest_;
    std::string value;
    if (!_configdrv_file_readoption_readvalue(value)) return reject_data("error in reading value", start);
    if (!value.empty()) values.push_back(std::move(value));

    skip_blanks();
    if (at_end()) return true;
    if (!skip(',')) {
      if (!skip_line_end()) return reject_data("unexpected character after value", rest_);
      // Only the very next line can continue the option: after an empty one, a blank begins a line of its
      // own.
      if (!next_is_blank()) {
        take_while(is_line_break);
        return true;
      }
      skip_blanks();
      if (at_end()) return true;
      if (!skip(',')) return reject_data("invalid value list separator", rest_);
    }
    skip_continuation_after_comma();
  }
}

bool FileParser::_configdrv_file_readoption_readvalue(std::string& value) {
  if (skip('"')) return read_quoted_value(value);
  value = take_while(is_bare_value_byte);
  return true;
}

bool FileParser::read_quoted_value(std::string& value) {
  while (!skip('"')) {
    const bool escaped = skip('\\');
    if (at_end() || rest_.front() == '\t' || is_line_break(rest_.front())) return false;
    const char c = escaped ? unescape(rest_.front()) : rest_.front();
    if (c == '\0') return false;
    value += c;
    rest_.remove_prefix(1);
  }
  return true;
}

bool FileParser::next_is_blank() const { return !at_end() && is_blank(rest_.front()); }

bool FileParser::skip(char c) {
  if (!rest_.starts_with(c)) return false;
  rest_.remove_prefix(1);
  return true;
}

void FileParser::skip_blanks() { take_while(is_blank); }

bool FileParser::skip_line_end() {
  if (skip('\n')) return true;
  if (!rest_.starts_with("\r\n")) return false;
  rest_.remove_prefix(2);
  return true;
}

size_t FileParser::skip_line_ends() {
  if (!rest_.starts_with('\n') && !rest_.starts_with("\r\n")) return 0;
  return static_cast<size_t>(std::ranges::count(take_while(is_line_break), '\n'));
}

void FileParser::skip_comment() {
  take_while([](char c) { return c != '\n'; });
  skip_line_ends();
}

void FileParser::skip_continuation_after_comma() {
  skip_blanks();
  const std::string_view end_of_line = rest_;
  if (skip_line_end() && !next_is_blank()) rest_ = end_of_line;
  skip_blanks();
}

std::string_view FileParser::take_while(bool (*wanted)(char)) {
  const std::string_view taken(rest_.begin(), std::ranges::find_if_not(rest_, wanted));
  rest_.remove_prefix(taken.size());
  return taken;
}

}  // namespace drovane::config
