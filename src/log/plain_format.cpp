#include "log/plain_format.h"

#include <sys/types.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

namespace drovane::log {
namespace {

enum class Length { kInt, kLong, kLongLong, kSize };

struct Conversion {
  Length length;
  char type;
  const char* end;
};

// The conversion that follows a '%', if it is a plain one.
std::optional<Conversion> read_conversion(const char* after_percent) {
  const char* p = after_percent;
  Length length = Length::kInt;
  if (*p == 'l') {
    ++p;
    length = Length::kLong;
    if (*p == 'l') {
      ++p;
      length = Length::kLongLong;
    }
  } else if (*p == 'z') {
    ++p;
    length = Length::kSize;
  }
  const char type = *p;
  const bool takes_length = type == 'd' || type == 'i' || type == 'u' || type == 'x';
  const bool plain = takes_length || ((type == 's' || type == 'c' || type == '%') && length == Length::kInt);
  if (!plain) return std::nullopt;
  return Conversion{length, type, p + 1};
}

// The conversions of a plain format, in order, with where each begins. Longer formats go to the C library.
struct Plan {
  static constexpr size_t kMostConversions = 16;
  std::array<std::pair<const char*, Conversion>, kMostConversions> conversions;
  size_t count = 0;
};

bool plan(const char* format, Plan& plan) {
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p, '%')) {
    const auto conversion = read_conversion(p + 1);
    if (!conversion || plan.count == Plan::kMostConversions) return false;
    plan.conversions[plan.count++] = {p, *conversion};
    p = conversion->end;
  }
  return true;
}

template <typename Signed, typename Unsigned>
std::string_view integer(const Conversion& conversion, va_list arguments, std::span<char> digits) {
  char* const begin = digits.data();
  char* const end = digits.data() + digits.size();
  if (conversion.type == 'd' || conversion.type == 'i') {
    return {begin, std::to_chars(begin, end, va_arg(arguments, Signed)).ptr};
  }
  const int base = conversion.type == 'x' ? 16 : 10;
  return {begin, std::to_chars(begin, end, va_arg(arguments, Unsigned), base).ptr};
}

std::string_view integer_of(const Conversion& conversion, va_list arguments, std::span<char> digits) {
  switch (conversion.length) {
    case Length::kInt: return integer<int, unsigned>(conversion, arguments, digits);
    case Length::kLong: return integer<long, unsigned long>(conversion, arguments, digits);
    case Length::kLongLong: return integer<long long, unsigned long long>(conversion, arguments, digits);
    case Length::kSize: return integer<ssize_t, size_t>(conversion, arguments, digits);
  }
  return {};
}

}  // namespace

std::optional<size_t> format_plainly(std::span<char> area, const char* format, va_list arguments) {
  Plan conversions;
  if (!plan(format, conversions)) return std::nullopt;
  size_t size = 0;
  const auto append = [&](std::string_view text) {
    size += text.copy(area.data() + size, area.size() - size);
  };

  std::array<char, 24> digits{};
  const char* p = format;
  for (const auto& [start, conversion] : std::span(conversions.conversions).first(conversions.count)) {
    append({p, static_cast<size_t>(start - p)});
    p = conversion.end;
    if (conversion.type == '%') {
      append("%");
    } else if (conversion.type == 's') {
      const char* text = va_arg(arguments, const char*);
      append(text ? text : "(null)");
    } else if (conversion.type == 'c') {
      const char c = static_cast<char>(va_arg(arguments, int));
      append({&c, 1});
    } else {
      append(integer_of(conversion, arguments, digits));
    }
  }
  append(p);
  return size;
}

}  // namespace drovane::log
