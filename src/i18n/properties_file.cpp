#include "i18n/properties_file.h"

#include <map>

#include "base/c_memory.h"
#include "base/text.h"
#include "i18n/text_file.h"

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
  const Handle<TextFile, CloseTextFile> file(OpenTextFile(path, TEXT_FILE_READ));
  if (!file) return std::nullopt;

  std::map<std::string, std::string> values;
  while (const auto line = file->read_whole_line()) {
    if (auto property = parse_line(line->c_str())) values[property->key] = std::move(property->value);
  }
  if (file->failed()) return std::nullopt;

  std::vector<Property> properties;
  properties.reserve(values.size());
  for (auto& [key, value] : values) properties.push_back({key, std::move(value)});
  return properties;
}

}  // namespace drovane::i18n
