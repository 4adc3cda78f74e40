#include "base/base64.h"

#include <array>
#include <cstdint>

namespace drovane {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

constexpr std::array<uint8_t, 256> kValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  return values;
}();

uint8_t value_of(char c) { return kValues[static_cast<uint8_t>(c)]; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  text.reserve(base64_encoded_size(bytes.size()));
  uint32_t bits = 0;
  int pending = 0;
  for (const char byte : bytes) {
    bits = bits << 8 | static_cast<uint8_t>(byte);
    for (pending += 8; pending >= 6; pending -= 6) text += kAlphabet[bits >> (pending - 6) & 63];
  }
  if (pending > 0) text += kAlphabet[bits << (6 - pending) & 63];
  text.resize(base64_encoded_size(bytes.size()), '=');
  return text;
}

std::optional<size_t> base64_decode(std::string_view text, char* out, Base64Syntax syntax) {
  size_t digits = 0;
  while (digits < text.size() && value_of(text[digits]) != kInvalid) ++digits;

  if (syntax == Base64Syntax::kStrict) {
    const std::string_view padding = text.substr(digits);
    if (text.size() % 4 != 0 || !std::string_view("==").starts_with(padding)) return std::nullopt;
  }

  size_t size = 0;
  uint32_t bits = 0;
  int pending = 0;
  for (const char digit : text.substr(0, digits)) {
    bits = bits << 6 | value_of(digit);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out[size++] = static_cast<char>(bits >> pending);
    }
  }
  return size;
}

}  // namespace drovane
