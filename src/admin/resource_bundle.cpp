#include "admin/resource_bundle.h"

#include <unicode/unistr.h>

#include <mutex>
#include <unordered_set>

#include "base/immortal.h"

namespace drovane::admin {
namespace {

// Holds each distinct text once, so that asking again for a message costs no further memory.
class MessageStore {
 public:
  const char* keep(std::string text) {
    const std::lock_guard lock(mutex_);
    return texts_.insert(std::move(text)).first->c_str();
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> texts_;
};

}  // namespace

ResourceBundle open_resource_bundle(const std::string& path, const char* language) {
  UErrorCode status = U_ZERO_ERROR;
  ResourceBundle bundle(ures_open(path.c_str(), language, &status));
  // In place of a missing bundle ICU offers that of the environment's locale, which nobody asked for.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING) return nullptr;
  return bundle;
}

const char* resourceBundleGetUTF8Message(const UResourceBundle* bundle, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const UChar* utf16 = ures_getStringByKey(bundle, name, &length, &status);
  if (U_FAILURE(status)) return nullptr;

  std::string text;
  icu::UnicodeString(utf16, length).toUTF8String(text);
  return immortal<MessageStore>().keep(std::move(text));
}

}  // namespace drovane::admin
