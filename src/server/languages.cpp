#include "server/languages.h"

#include <drovane/log.h>
#include <drovane/platform/language.h>
#include <drovane/server_config.h>
#include <drovane/server_services.h>

#include <array>
#include <vector>

#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"
#include "platform/files.h"

namespace drovane::server {
namespace {

constexpr const char* kLastResort = "en";

// The tags of the list `preferred`, and then English.
std::vector<std::string> languages_to_try(std::string_view preferred) {
  std::array<TqlLanguage, TQL_MAX_LANGUAGES> tags{};
  const int count = TQL_AcceptLangList(concat(preferred, ',', kLastResort).c_str(), tags.data());
  return {tags.begin(), tags.begin() + count};
}

std::string best_path(std::string_view directory, const char* file, const char* language) {
  for (const std::string& tag : languages_to_try(or_empty(language))) {
    std::string path = concat(directory, '/', tag, '/', file);
    if (is_file(path)) return path;
  }
  return concat(directory, '/', file);
}

void store_language(char* buffer, std::string_view tag) {
  if (buffer) copy_to_buffer(tag, {buffer, TQL_LANGUAGE_SIZE});
}

}  // namespace

std::string site_language() { return config::setting("gen.sitelanguage", kLastResort); }

}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

char* configmsg_getpathwlang(const char* directory, const char* file, const char* language) noexcept {
  DROVANE_ASSERT(file);
  const std::optional<std::string> base = directory ? directory : config::setting("local.installeddir");
  if (!base) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_getpathwlang; error=cannot get local.installeddir");
    return nullptr;
  }
  return copy_string(best_path(*base, file, language)).release();
}

char* configmsg_getstringcopywlang(const char* name, const char* fallback, const char* preferred,
                                   char* language) noexcept {
  DROVANE_ASSERT(name);
  ConfigCache* cache = config_getdefaultcache();
  for (const std::string& tag : languages_to_try(concat(or_empty(preferred), ',', site_language()))) {
    if (char* value = config_get_stringcopy(cache, concat(name, ";lang-", tag).c_str(), nullptr)) {
      store_language(language, tag);
      return value;
    }
  }
  store_language(language, kLastResort);
  return config_get_stringcopy(cache, name, fallback);
}
