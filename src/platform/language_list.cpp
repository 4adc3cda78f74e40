/*
 * Picks the distinct valid language tags out of a comma-separated list, in list order, into an
 * array that the caller provides. Initialization keeps no state and only checks that the server
 * root is a directory.
 */
#include <drovane/platform/language.h>

#include <algorithm>

#include "base/text.h"
#include "platform/files.h"

namespace drovane {
namespace {

bool is_tag(std::string_view text) { return text.size() < TQL_LANGUAGE_SIZE && is_language_tag(text); }

}  // namespace
}  // namespace drovane

using namespace drovane;

int TQL_Initialize(const char* server_root, const TqlOptions*) noexcept {
  return is_directory(or_empty(server_root)) ? 0 : -1;
}

int TQL_AcceptLangList(const char* list, TqlLanguage tags[TQL_MAX_LANGUAGES]) noexcept {
  int count = 0;
  for (const std::string_view item : split(or_empty(list), ',')) {
    const std::string_view tag = trim(item);
    // The search covers only the entries filled so far, so "en, de, en" yields two tags.
    if (!is_tag(tag) || std::find(tags, tags + count, tag) != tags + count) continue;
    copy_to_buffer(tag, tags[count]);
    if (++count == TQL_MAX_LANGUAGES) break;
  }
  return count;
}
