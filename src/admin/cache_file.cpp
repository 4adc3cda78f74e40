#include "admin/cache_file.h"

#include <sys/stat.h>

#include "base/text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace drovane::admin {
namespace {

// Properties may be passwords.
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

std::string heading(const std::string& config_dn) {
  return encode_property("drovane-property-set", {config_dn}) + '\n';
}

}  // namespace

bool save_cache_file(const std::string& path, const std::string& config_dn, const Properties& properties) {
  std::string text = heading(config_dn);
  for (const auto& [name, values] : properties) text += encode_property(name, values) + '\n';
  return !replace_file(path, text, {.mode = kOwnerOnly});
}

std::optional<Properties> load_cache_file(const std::string& path, const std::string& config_dn) {
  const std::optional<std::string> text = read_whole_file(path);
  if (!text || !text->starts_with(heading(config_dn)) || !text->ends_with('\n')) return std::nullopt;
  const std::vector<std::string_view> lines = split(*text, '\n');
  return decode_properties(std::vector<std::string>(lines.begin() + 1, lines.end() - 1));
}

}  // namespace drovane::admin
