#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovane::certmap {

inline constexpr char kEveryEntry[] = "objectclass=*";
inline constexpr char kUidAttribute[] = "uid";
inline constexpr char kCertificateAttribute[] = "userCertificate;binary";

// The string table's text at `index` with `text` for each "%s". None when that is too long: cut short, it
// would be another query.
std::optional<std::string> filter_around(int index, std::string_view text);

// The same with a value, which is escaped first.
std::optional<std::string> filter_for(int index, std::string_view value);

}  // namespace drovane::certmap
