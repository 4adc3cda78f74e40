// The language variants of files and of options.
#pragma once

#include <string>

namespace drovane::server {

std::string site_language();

}  // namespace drovane::server
