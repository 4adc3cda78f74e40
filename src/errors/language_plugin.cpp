// Lets NSPR's error registry answer in other languages than English.
#include <drovane/errors.h>

#include <algorithm>
#include <forward_list>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "admin/resource_bundle.h"
#include "base/immortal.h"
#include "base/text.h"

namespace drovane::errors {
namespace {

constexpr size_t kMaxListLength = 511;
constexpr size_t kMaxLanguages = 199;  // "i-default" and "en" included

// The tag of one item of the configured list: its first word.
std::string_view tag_of(std::string_view item) {
  item.remove_prefix(std::min(item.find_first_not_of(" \t"), item.size()));
  return item.substr(0, item.find_first_of(" \t"));
}

std::vector<std::string> parse_languages(std::string_view list) {
  auto items = split(list.substr(0, kMaxListLength), ',');
  // Any other empty item keeps its place, since the languages behind it are known by their index.
  if (tag_of(items.back()).empty()) items.pop_back();

  std::vector<std::string> tags = {"i-default", "en"};
  for (const std::string_view item : items) {
    const std::string_view tag = tag_of(item);
    if (tag != "en" && tags.size() < kMaxLanguages) tags.emplace_back(tag);
  }
  return tags;
}

// One table's translations into one language, in the order of its codes; null where there is none.
using LanguageMessages = std::vector<const char*>;

// One table's translations, indexed by language code.
using TableRock = std::vector<LanguageMessages>;

LanguageMessages load_messages(const PRErrorTable& table, const std::string& path,
                               const std::string& language) {
  LanguageMessages messages;
  // ICU makes the tag part of a file name, so "../x" would open a bundle anywhere. Such a tag keeps its
  // index, and English texts.
  if (!is_language_tag(language)) return messages;
  const admin::ResourceBundle bundle = admin::open_resource_bundle(path, language.c_str());
  if (!bundle) return messages;
  for (const PRErrorMessage& message : std::span(table.msgs, static_cast<size_t>(table.n_msgs))) {
    messages.push_back(admin::resourceBundleGetUTF8Message(bundle.get(), message.name));
  }
  return messages;
}

const char* find_translation(const TableRock& rock, PRLanguageCode language, size_t index) {
  return language < rock.size() && index < rock[language].size() ? rock[language][index] : nullptr;
}

// NSPR keeps pointers into all of this until the process ends.
class LanguagePlugin {
 public:
  void install(const char* instance_directory, const char* languages) {
    std::call_once(installed_, [&] {
      bundles_path_ = concat(instance_directory, "/bin/msg/bundles");
      tags_ = parse_languages(languages);
      for (const std::string& tag : tags_) global_rock_.push_back(tag.c_str());
      global_rock_.push_back(nullptr);
      PR_ErrorInstallCallback(global_rock_.data(), lookup, newtable,
                              reinterpret_cast<PRErrorCallbackPrivate*>(this));
    });
  }

 private:
  static PRErrorCallbackTablePrivate* newtable(const PRErrorTable* table,
                                               PRErrorCallbackPrivate* plugin) noexcept {
    TableRock& rock = reinterpret_cast<LanguagePlugin*>(plugin)->load(*table);
    return reinterpret_cast<PRErrorCallbackTablePrivate*>(&rock);
  }

  static const char* lookup(PRErrorCode code, PRLanguageCode language, const PRErrorTable* table,
                            PRErrorCallbackPrivate* /*plugin*/, PRErrorCallbackTablePrivate* rock) noexcept {
    const auto index = static_cast<size_t>(code - table->base);
    const char* text =
        rock ? find_translation(*reinterpret_cast<TableRock*>(rock), language, index) : nullptr;
    return text ? text : table->msgs[index].en_text;
  }

  TableRock& load(const PRErrorTable& table) {
    const std::string path = concat(bundles_path_, "/", table.name);
    TableRock& rock = table_rock_list_.emplace_front(tags_.size());
    for (size_t language = PR_LANGUAGE_EN; language < tags_.size(); ++language) {
      rock[language] = load_messages(table, path, tags_[language]);
    }
    return rock;
  }

  std::once_flag installed_;
  std::string bundles_path_;
  std::vector<std::string> tags_;
  std::vector<const char*> global_rock_;  // the tags as NSPR wants them, null-terminated
  std::forward_list<TableRock> table_rock_list_;
};

}  // namespace
}  // namespace drovane::errors

using namespace drovane;

void et_install_language_plugin(const char* instance_directory, const char* languages) noexcept {
  immortal<errors::LanguagePlugin>().install(instance_directory ? instance_directory : ".",
                                             or_empty(languages));
}
