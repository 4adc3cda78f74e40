#include <drovane/properties.h>
#include <sys/stat.h>

#include <cstring>
#include <span>

#include "base/c_memory.h"
#include "base/text.h"
#include "i18n/language_list.h"
#include "i18n/properties_file.h"

namespace drovane::i18n {
namespace {

// The default file's name always has the slash; a language file's only when the directory lacks one. Both
// name the same files, and callers compare the names as they are made.
std::string file_path(std::string_view directory, const char* base_name, const char* language) {
  if (is_null_or_empty(language)) return concat(directory, "/", base_name, ".properties");
  return concat(directory, directory.ends_with('/') ? "" : "/", base_name, "_", language, ".properties");
}

// The middle key first, which keeps the tree shallow and its look-ups fast.
void add_balanced(ResHash* hash, std::span<const Property> sorted, const char* language) {
  std::vector<std::span<const Property>> ranges = {sorted};
  while (!ranges.empty()) {
    const auto range = ranges.back();
    ranges.pop_back();
    if (range.empty()) continue;
    const size_t middle = range.size() / 2;
    ResHashAdd(hash, range[middle].key.c_str(), range[middle].value.c_str(), language);
    ranges.push_back(range.first(middle));
    ranges.push_back(range.subspan(middle + 1));
  }
}

// Returns the language's new status.
int load_language(PropertiesSet& set, const char* language) {
  // The language often comes from a client, which must not lead the path into another directory.
  if (std::strchr(or_empty(language), '/')) return PROPERTIES_UNAVAILABLE;

  const auto properties = read_properties_file(file_path(set.directory, set.base_name, language).c_str());
  if (!properties) return PROPERTIES_UNAVAILABLE;
  add_balanced(set.hash, *properties, is_null_or_empty(language) ? nullptr : language);
  return PROPERTIES_LOADED;
}

// Files bound the loaded languages, but clients can invent any number of others.
bool has_room_for_unavailable(const PropertiesSet& set) {
  int count = 0;
  for (const LangStatus* node = set.languages; node; node = node->next) {
    if (node->status == PROPERTIES_UNAVAILABLE) ++count;
  }
  return count < PROPERTIES_MAX_UNAVAILABLE;
}

}  // namespace
}  // namespace drovane::i18n

using namespace drovane;
using namespace drovane::i18n;

char* GetProertiesFilename(const char* directory, const char* base_name, const char* language) noexcept {
  return copy_string(file_path(or_empty(directory), or_empty(base_name), language)).release();
}

PropertiesSet* PropertiesInit(const char* directory, const char* base_name) noexcept {
  if (!directory || !base_name) return nullptr;
  struct stat status {};
  if (stat(file_path(directory, base_name, nullptr).c_str(), &status) != 0) return nullptr;

  auto set = allocate_zeroed<PropertiesSet>();
  set->directory = copy_string(directory).release();
  set->base_name = copy_string(base_name).release();
  set->languages = allocate_zeroed<LangStatus>().release();
  set->hash = ResHashCreate(base_name);
  PropertiesLoadFileToHash(set.get(), nullptr);
  return set.release();
}

int PropertiesLanguageStatus(const PropertiesSet* set, const char* language) noexcept {
  if (!set) return PROPERTIES_NOT_TRIED;
  const LangStatus* node =
      is_null_or_empty(language) ? set->languages : find_language(set->languages, language);
  return node ? node->status : PROPERTIES_NOT_TRIED;
}

void PropertiesSetLangStatus(LangStatus* head, const char* language, int status) noexcept {
  if (!head) return;
  LangStatus& node = is_null_or_empty(language) ? *head : find_or_append_language(*head, language);
  node.status = status;
}

int PropertiesLoadFileToHash(PropertiesSet* set, const char* language) noexcept {
  if (!set) return PROPERTIES_ERR_UNAVAILABLE;
  int status = PropertiesLanguageStatus(set, language);
  if (status == PROPERTIES_NOT_TRIED) {
    status = load_language(*set, language);
    if (status == PROPERTIES_LOADED || has_room_for_unavailable(*set)) {
      PropertiesSetLangStatus(set->languages, language, status);
    }
  }
  return status == PROPERTIES_LOADED ? 0 : PROPERTIES_ERR_UNAVAILABLE;
}

int PropertiesOpenFile(PropertiesSet* set, const char* language) noexcept {
  return PropertiesLoadFileToHash(set, language);
}

const char* PropertiesGetString(PropertiesSet* set, const char* key, const char* language) noexcept {
  if (!set || !key) return nullptr;
  const bool available = PropertiesOpenFile(set, language) == 0;
  return ResHashSearch(set->hash, key, available ? language : nullptr);
}

void PropertiesDestroy(PropertiesSet* set) noexcept {
  if (!set) return;
  for (CPtr<LangStatus> node(set->languages); node; node.reset(node->next)) std::free(node->language);
  ResHashDestroy(set->hash);
  std::free(set->base_name);
  std::free(set->directory);
  std::free(set);
}
