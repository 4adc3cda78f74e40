#pragma once

#include <optional>
#include <string>
#include <vector>

namespace drovane::i18n {

struct Property {
  std::string key;
  std::string value;
};

// The last definition of each key, in the order of the keys; none when the file cannot be read.
std::optional<std::vector<Property>> read_properties_file(const char* path);

}  // namespace drovane::i18n
