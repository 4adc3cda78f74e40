// Templates of the filters that find a login's entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane::auth {

inline constexpr const char* defaultLoginFilter = "uid=%U";

struct SearchFilter {
  std::string text;
  bool dropped_conversion = false;  // the template holds one that does not exist; the filter is still usable
};

// Replaces "%U" with the local part and "%V" with the domain, both escaped, and "%%" with "%". Without a
// domain, "%V" matches any. Other conversions and a final "%" are dropped.
SearchFilter make_searchfilter(std::string_view filter_template, std::string_view local_part,
                               std::optional<std::string_view> domain);

}  // namespace drovane::auth
