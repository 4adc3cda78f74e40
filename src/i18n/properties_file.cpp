#include "i18n/properties_file.h"

#include <drovane/properties.h>

#include <map>

#include "base/c_memory.h"
#include "base/file_reading.h"
#include "base/text.h"

namespace drovane::i18n {
namespace {

// None for a line that defines nothing.
std::optional<Property> parse_line(const char* line) {
  while (is_blank(*line)) ++line;
  const size_t separator = std::string_view(line).find('=');
  if (*line == '#' || separator == 0 || separator == std::string_view::npos) return std::nullopt;

  std::string_view key(line, separator);
  while (is_blank(key.back())) key.remove_suffix(1);
  const char* value = line + separator + 1;
  const CString decoded(decode_ascii(value));
  return Property{std::string(key), decoded ? decoded.get() : value};
}

}  // namespace

std::optional<std::vector<Property>> read_properties_file(const char* path) {
  // A FIFO or a device in a package's place must not hold up or flood the daemon that looks a text up.
  const auto text = read_whole_file(path ? path : "");
  if (!text) return std::nullopt;

  std::map<std::string, std::string> values;
  for (std::string_view rest = *text; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (auto property = parse_line(line.c_str())) values[property->key] = std::move(property->value);
  }

  std::vector<Property> properties;
  properties.reserve(values.size());
  for (auto& [key, value] : values) properties.push_back({key, std::move(value)});
  return properties;
}

}  // namespace drovane::i18n
