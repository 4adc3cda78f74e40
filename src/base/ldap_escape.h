// Every value from outside passes through one of these before it becomes part of a filter or a DN.
#pragma once

#include <string>
#include <string_view>

namespace drovane {

// RFC 4515: asterisk, parentheses, backslash and NUL become a backslash and two hexadecimal digits.
std::string escape_filter_value(std::string_view value);

// RFC 4514: the result is one attribute value, whatever `value` holds.
std::string escape_dn_value(std::string_view value);

}  // namespace drovane
