#include "base/ldap_escape.h"

#include "base/text.h"

namespace drovane {
namespace {

bool is_one_of(char c, std::string_view characters) { return characters.find(c) != std::string_view::npos; }

void append_hex_escape(std::string& out, char c) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  out += {'\\', kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace

std::string escape_filter_value(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (const char c : value) {
    if (c == '\0' || is_one_of(c, "*()\\")) {
      append_hex_escape(escaped, c);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string escape_dn_value(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool outermost = i == 0 || i + 1 == value.size();
    if (c == '\0' || is_one_of(c, "\"+,;<=>\\") || (i == 0 && c == '#') || (outermost && is_space(c))) {
      append_hex_escape(escaped, c);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace drovane
