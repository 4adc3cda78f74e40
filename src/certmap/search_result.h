// Owners for what the function table hands out, which only the table can release.
#pragma once

#include <drovane/ldapu_lookup.h>

#include <memory>
#include <string_view>
#include <vector>

#include "base/c_memory.h"

namespace drovane::certmap {

template <auto Release>
struct TableReleaser {
  template <typename T>
  void operator()(T* resource) const noexcept {
    Release(ld, resource);
  }

  LDAP* ld;
};

using EntryDn = std::unique_ptr<char, TableReleaser<ldapu_memfree>>;

inline EntryDn dn_of(LDAP* ld, LDAPMessage* entry) { return EntryDn(ldapu_get_dn(ld, entry), {ld}); }

// The values of one attribute of an entry.
class Values {
 public:
  Values(LDAP* ld, LDAPMessage* entry, const char* attribute)
      : owner_(ldapu_get_values_len(ld, entry, attribute), {ld}) {
    for (const berval* value : until_null(owner_.get())) values_.emplace_back(value->bv_val, value->bv_len);
  }

  // False when the entry lacks the attribute.
  explicit operator bool() const { return owner_ != nullptr; }
  const std::vector<std::string_view>& all() const { return values_; }

 private:
  std::unique_ptr<berval*, TableReleaser<ldapu_value_free_len>> owner_;
  std::vector<std::string_view> values_;
};

// Handed on as a C string, such a value would pass for the text before its NUL.
inline bool has_nul(std::string_view value) { return value.find('\0') != std::string_view::npos; }

// Whether a search with this code has found one entry or more.
inline bool found_entries(int code) { return code == LDAPU_SUCCESS || code == LDAPU_ERR_MULTIPLE_MATCHES; }

class SearchResult {
 public:
  explicit SearchResult(LDAP* ld) : ld_(ld) {}
  SearchResult(const SearchResult&) = delete;
  SearchResult& operator=(const SearchResult&) = delete;
  ~SearchResult() { reset(); }

  LDAPMessage* get() const { return message_; }
  LDAPMessage* release() { return std::exchange(message_, nullptr); }
  LDAPMessage* first_entry() const { return message_ ? ldapu_first_entry(ld_, message_) : nullptr; }

  void reset() {
    if (message_) ldapu_msgfree(ld_, release());
  }

  // Where a search may store its result, in place of the present one.
  LDAPMessage** out() {
    reset();
    return &message_;
  }

  int find(const char* base, int scope, const char* filter, const char** attributes) {
    return ldapu_find(ld_, base, scope, filter, attributes, 0, out());
  }

  // Asks for no more than which entries there are.
  int find_names(const char* base, int scope, const char* filter) {
    static const char* default_search_attrs[] = {"c", nullptr};
    constexpr int default_search_attrsonly = 1;
    return ldapu_find(ld_, base, scope, filter, default_search_attrs, default_search_attrsonly, out());
  }

 private:
  LDAP* ld_;
  LDAPMessage* message_ = nullptr;
};

}  // namespace drovane::certmap
