// The small printf of the sockets.
#include <cstdarg>
#include <string>

#include "base/text.h"
#include "net/socket.h"

namespace drovane::net {
namespace {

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
      convert(std::string(format.substr(0, conversion)), format[conversion]);
      format.remove_prefix(conversion + 1);
    }
  }

 private:
  static bool is_one_of(char conversion, std::string_view set) {
    return set.find(conversion) != std::string_view::npos;
  }

  void convert(std::string modifiers, char conversion) {
    const bool is_long = std::erase(modifiers, 'l') > 0;
    const auto as_printf = [&](const char* length, auto value) {
      append(string_printf(concat("%", modifiers, length, conversion).c_str(), value));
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
