#include "certmap/string_table.h"

#include <drovane/ldapu_lookup.h>

#include <array>
#include <forward_list>

#include "base/immortal.h"
#include "base/ldap_escape.h"
#include "base/text.h"

namespace drovane::certmap {
namespace {

constexpr size_t kMaxFilterLength = 1023;
constexpr std::string_view kConversion = "%s";

constinit std::array<const char*, LDAPU_STR_COUNT> ldapu_strings = {
    kEveryEntry,
    "uid=%s",
    "(& (cn=%s) (| (objectclass=groupofuniquenames) (objectclass=groupofnames)))",
    "(| (uniquemember=%s) (member=%s))",
    "(& %s (| (objectclass=groupofuniquenames) (objectclass=groupofnames)))",
    kUidAttribute,
    kCertificateAttribute,
};

// Every text ever set, since a caller may still hold one that has been replaced.
struct StoredTexts {
  std::forward_list<std::string> texts;
};

bool is_index(int index) { return index >= 0 && index < LDAPU_STR_COUNT; }

}  // namespace

std::optional<std::string> filter_around(int index, std::string_view text) {
  std::string filter = ldapu_string_get(index);
  for (size_t at = filter.find(kConversion); at != std::string::npos;
       at = filter.find(kConversion, at + text.size())) {
    filter.replace(at, kConversion.size(), text);
  }
  if (filter.size() > kMaxFilterLength) return std::nullopt;
  return filter;
}

std::optional<std::string> filter_for(int index, std::string_view value) {
  return filter_around(index, escape_filter_value(value));
}

}  // namespace drovane::certmap

using namespace drovane;
using namespace drovane::certmap;

int ldapu_string_set(int index, const char* text) noexcept {
  if (is_null_or_empty(text)) return LDAPU_ERR_INVALID_STRING;
  if (!is_index(index)) return LDAPU_ERR_INVALID_STRING_INDEX;
  ldapu_strings[static_cast<size_t>(index)] = immortal<StoredTexts>().texts.emplace_front(text).c_str();
  return LDAPU_SUCCESS;
}

const char* ldapu_string_get(int index) noexcept {
  return is_index(index) ? ldapu_strings[static_cast<size_t>(index)] : nullptr;
}
