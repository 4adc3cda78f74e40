/*
 * Expands a filter template in one pass from left to right, so a "%" inside an inserted local part
 * or domain is not expanded again.
 */
#include "auth/filter_template.h"

#include "base/ldap_escape.h"

namespace drovane::auth {

SearchFilter make_searchfilter(std::string_view filter_template, std::string_view local_part,
                               std::optional<std::string_view> domain) {
  SearchFilter filter;
  for (std::string_view rest = filter_template;;) {
    const size_t percent = rest.find('%');
    filter.text += rest.substr(0, percent);
    if (percent == std::string_view::npos || percent + 1 == rest.size()) return filter;

    switch (rest[percent + 1]) {
      case 'U': filter.text += escape_filter_value(local_part); break;
      // The "*" goes in unescaped, as escaping would make it a literal character.
      case 'V': filter.text += domain ? escape_filter_value(*domain) : "*"; break;
      case '%': filter.text += '%'; break;
      default: filter.dropped_conversion = true;
    }
    rest.remove_prefix(percent + 2);
  }
}

}  // namespace drovane::auth
