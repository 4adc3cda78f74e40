// Base64 as in RFC 4648, without line breaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane {

constexpr size_t base64_encoded_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

std::string base64_encode(std::string_view bytes);

enum class Base64Syntax {
  kStrict,   // whole groups of four, padded only at the very end
  kLenient,  // whatever precedes the first character outside the alphabet; never fails
};

// Decodes into `out`, which needs no more room than `text` and may be the same memory, so that a secret
// need not be copied. Returns the number of bytes, or none for text that breaks the syntax.
std::optional<size_t> base64_decode(std::string_view text, char* out, Base64Syntax syntax);

}  // namespace drovane
