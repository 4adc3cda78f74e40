// The small printf of the sockets.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>

#include "base/text.h"
#include "net/socket.h"

namespace drovane::net {
namespace {

constexpr size_t kMaxSpecification = 11;  // from the '%' to the conversion
constexpr size_t kMaxConversionText = 511;
// Longer than any number prints, so that the first kMaxConversionText characters are all padding either way.
constexpr unsigned long kMaxWidth = 2048;

class Formatter {
 public:
  Formatter(ASock& sock, va_list arguments) : sock_(sock) { va_copy(arguments_, arguments); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;
  ~Formatter() { va_end(arguments_); }

  // Returns the number of bytes appended.
  size_t print(std::string_view format) {
    for (;;) {
      const size_t percent = format.find('%');
      append(format.substr(0, percent));
      if (percent == std::string_view::npos) return count_;
      format.remove_prefix(percent + 1);

      const size_t conversion = format.find_first_not_of("0123456789l");
      if (conversion == std::string_view::npos) return count_;
      convert(format.substr(0, conversion), format[conversion]);
      format.remove_prefix(conversion + 1);
    }
  }

 private:
  static bool is_one_of(char conversion, std::string_view set) {
    return set.find(conversion) != std::string_view::npos;
  }

  // `modifiers` are the digits and 'l's between the '%' and the conversion.
  void convert(std::string_view modifiers, char conversion) {
    const bool is_long = modifiers.find('l') != std::string_view::npos;
    // A specification that is too long is dropped whole, but its argument is still taken, so that those after
    // it get theirs.
    const bool fits = modifiers.size() + 2 <= kMaxSpecification;
    const std::string width = fits ? printf_width(modifiers) : "";
    const auto as_printf = [&](const char* length, auto value) {
      if (fits) append(conversion_text(concat("%", width, length, conversion).c_str(), value));
    };
    if (is_one_of(conversion, "diouxX")) {
      is_long ? as_printf("l", next<long>()) : as_printf("", next<int>());
    } else if (is_one_of(conversion, "eEfgG")) {
      as_printf("", next<double>());
    } else if (conversion == 'c') {
      as_printf("", is_long ? static_cast<int>(next<long>()) : next<int>());
    } else if (conversion == 'p') {
      as_printf("", next<void*>());
    } else if (conversion == 's') {
      const char* text = next<const char*>();
      append(text ? text : "(null)");
    } else if (conversion == '%') {
      append("%");
    }
  }

  // The flag '0' and the width, without the 'l's. A width beyond kMaxWidth shows nothing else in the first
  // kMaxConversionText characters, so it is cut there rather than padded for nothing.
  static std::string printf_width(std::string_view modifiers) {
    std::string digits;
    std::ranges::copy_if(modifiers, std::back_inserter(digits), is_digit);
    const size_t first_of_width = std::min(digits.find_first_not_of('0'), digits.size());
    const std::string zero_flag = first_of_width > 0 ? "0" : "";
    const std::string_view width = std::string_view(digits).substr(first_of_width);
    if (width.size() > 4 || (!width.empty() && std::stoul(std::string(width)) > kMaxWidth)) {
      return zero_flag + std::to_string(kMaxWidth);
    }
    return zero_flag + std::string(width);
  }

  template <typename T>
  static std::string conversion_text(const char* specification, T value) {
    std::array<char, kMaxConversionText + 1> text{};
    const int length = std::snprintf(text.data(), text.size(), specification, value);
    return std::string(text.data(),
                       std::clamp<size_t>(static_cast<size_t>(std::max(length, 0)), 0, kMaxConversionText));
  }

  template <typename T>
  T next() {
    return va_arg(arguments_, T);
  }

  void append(std::string_view text) {
    sock_.buffer(text);
    count_ += text.size();
  }

  ASock& sock_;
  va_list arguments_;
  size_t count_ = 0;
};

}  // namespace
}  // namespace drovane::net

int ASock_VPrintf(ASock* sock, const char* format, va_list arguments) noexcept {
  if (!sock) return ASOCK_ERROR;
  return static_cast<int>(drovane::net::Formatter(*sock, arguments).print(drovane::or_empty(format)));
}

int ASock_Printf(ASock* sock, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  const int count = ASock_VPrintf(sock, format, arguments);
  va_end(arguments);
  return count;
}
