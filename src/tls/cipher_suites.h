#pragma once

#include <string_view>

namespace drovane::tls {

// Of the suites that a list can name, turns on by default those that this one names, and the others off.
// False when it names none.
bool enable_cipher_suites(std::string_view cipher_list);

}  // namespace drovane::tls
