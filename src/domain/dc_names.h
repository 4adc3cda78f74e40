// Between DNS names and DNs made of dc components (RFC 2247).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane::domain {

// None for a name without labels.
std::optional<std::string> dc_dn_of(std::string_view name, std::string_view suffix);

// The name for which dc_dn_of() gives `dn`; none when there is no such name.
std::optional<std::string> dc_name_of(std::string_view dn, std::string_view suffix);

}  // namespace drovane::domain
