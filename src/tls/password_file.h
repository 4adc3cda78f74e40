#pragma once

#include <string>

#include "base/secret.h"
#include "tls/pin_object.h"

namespace drovane::tls {

// Hands the internal token's password to a PIN object through a file in `directory` that is gone when this
// returns. Logs a failure and gives null.
PinObject make_pin_object(const std::string& directory, const Secret& password);

}  // namespace drovane::tls
