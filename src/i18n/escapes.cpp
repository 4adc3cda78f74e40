#include <drovane/properties.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "base/c_memory.h"
#include "base/text.h"

namespace drovane::i18n {
namespace {

constexpr size_t kUnicodeDigits = 4;

char take_first(std::string_view& text) {
  const char first = text.front();
  text.remove_prefix(1);
  return first;
}

// Consumes what follows "\u". An escape that the end of the text cuts short stands for nothing.
std::string decode_unicode_escape(std::string_view& text) {
  const std::string_view field = text.substr(0, kUnicodeDigits);
  uint16_t code_point = 0;
  const char* end = std::from_chars(field.data(), field.data() + field.size(), code_point, 16).ptr;
  const auto digits = static_cast<size_t>(end - field.data());
  text.remove_prefix(digits);
  if (digits < kUnicodeDigits && text.empty()) return {};

  std::array<char, UNICODE_UTF8_SIZE> bytes{};
  const int length = unicode_to_UTF8(code_point, bytes.data());
  std::string decoded(bytes.data(), static_cast<size_t>(length));
  // The character that ends an escape early stands for itself, even a backslash.
  if (digits < kUnicodeDigits) decoded += take_first(text);
  return decoded;
}

// Consumes what follows a backslash.
std::string decode_escape(std::string_view& text) {
  if (text.empty()) return {};
  switch (const char letter = take_first(text)) {
    case 'u': return decode_unicode_escape(text);
    case 'n': return "\n";
    case 'r': return "\r";
    default: return {'\\', letter};
  }
}

}  // namespace
}  // namespace drovane::i18n

using namespace drovane;
using namespace drovane::i18n;

char* decode_ascii(const char* text) noexcept {
  std::string_view rest = or_empty(text);
  if (rest.find('\\') == std::string_view::npos) return nullptr;

  std::string decoded;
  while (!rest.empty()) {
    if (const char next = take_first(rest); next == '\\') {
      decoded += decode_escape(rest);
    } else {
      decoded += next;
    }
  }
  return copy_string(decoded).release();
}

int unicode_to_UTF8(uint16_t code_point, char* out) noexcept {
  int length = 0;
  const auto put = [&](int byte) { out[length++] = static_cast<char>(byte); };
  const auto put_continuation = [&](int bits) { put(0x80 | (bits & 0x3F)); };

  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | code_point >> 6);
    put_continuation(code_point);
  } else {
    put(0xE0 | code_point >> 12);
    put_continuation(code_point >> 6);
    put_continuation(code_point);
  }
  out[length] = '\0';
  return length;
}
