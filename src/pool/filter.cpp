#include <drovane/ldap_pool.h>

#include <cstdarg>
#include <optional>

#include "base/assertion.h"
#include "base/ldap_escape.h"
#include "base/text.h"

namespace drovane::pool {
namespace {

// The room for one more escaped character, which must remain after every argument.
constexpr size_t kEscapeSize = 3;

std::optional<std::string> expand(const char* format, va_list arguments, size_t room) {
  std::string filter;
  for (const char* next = format; *next; ++next) {
    if (*next == '%' && *++next != '%') {
      DROVANE_ASSERT_AS(*next == 's', "a filter format has only %s and %%");
      filter += escape_filter_value(or_empty(va_arg(arguments, const char*)));
      if (filter.size() + kEscapeSize > room) return std::nullopt;
    } else {
      filter += *next;
    }
  }
  return filter;
}

}  // namespace
}  // namespace drovane::pool

int LdPool_BuildFilter(char* buffer, size_t size, const char* format, ...) noexcept {
  if (size == 0) return LDPOOL_FILTER_TOO_LONG;
  va_list arguments;
  va_start(arguments, format);
  const std::optional<std::string> filter = drovane::pool::expand(format, arguments, size);
  va_end(arguments);
  return filter && drovane::copy_to_buffer(*filter, {buffer, size}) ? 0 : LDPOOL_FILTER_TOO_LONG;
}
