#include <drovane/platform/admin.h>

#include <algorithm>
#include <array>

#include "admin/cache_file.h"
#include "admin/configuration_entry.h"
#include "admin/handles.h"
#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"

using namespace drovane;
using namespace drovane::admin;

struct PropertySet {
 public:
  PropertySet(EntryAddress address, const char* cache_file)
      : entry_(std::move(address)), cache_file_(or_empty(cache_file)) {}

  const Properties& properties() const { return properties_; }

  int load() {
    const int code = entry_.read(properties_);
    if (code == PSET_OK) return save_cache() ? PSET_OK : PSET_CACHE_NOT_SAVED;
    return code == PSET_ERR_UNREACHABLE && load_cache() ? PSET_FROM_CACHE : code;
  }

  // The names of `attributes` get `prefix` before them.
  int write(std::span<const PsetAttribute* const> attributes, Expect expect, std::string_view prefix = "") {
    Properties changes;
    for (const PsetAttribute* attribute : attributes) {
      if (is_null_or_empty(attribute->name)) return PSET_ERR_ARGUMENT;
      const auto values = until_null(attribute->values);
      if (!values.empty()) changes[concat(prefix, attribute->name)].assign(values.begin(), values.end());
    }
    if (changes.empty()) return PSET_OK;

    const int code = entry_.write(changes, expect, properties_);
    // The change is made whether or not this works; the next opening of the set reports a cache that does
    // not.
    if (code == PSET_OK) save_cache();
    return code;
  }

  int add_node(const std::string& name, std::span<const char* const> classes) const {
    return entry_.add_node(name, {classes.begin(), classes.end()});
  }

 private:
  bool save_cache() const {
    return cache_file_.empty() || save_cache_file(cache_file_, entry_.dn(), properties_);
  }

  bool load_cache() {
    std::optional<Properties> cached = load_cache_file(cache_file_, entry_.dn());
    if (cached) properties_ = std::move(*cached);
    return cached.has_value();
  }

  ConfigurationEntry entry_;
  std::string cache_file_;  // empty: none
  Properties properties_;
};

namespace {

int write_values(PropertySet* set, const char* name, const char* const* values, Expect expect) {
  DROVANE_ASSERT(set);
  const PsetAttribute attribute{const_cast<char*>(name), const_cast<char**>(values)};
  return set->write(std::array{&attribute}, expect);
}

int write_value(PropertySet* set, const char* name, const char* value, Expect expect) {
  return write_values(set, name, std::array<const char*, 2>{value, nullptr}.data(), expect);
}

}  // namespace

const char* psetErrorString(int code, const char*) noexcept {
  switch (code) {
    case PSET_OK: return "Success";
    case PSET_ERR_ARGUMENT: return "Invalid argument";
    case PSET_CACHE_NOT_SAVED: return "The local cache file cannot be written";
    case PSET_FROM_CACHE: return "The directory is unreachable, and only the local cache file was read";
    case PSET_ERR_UNREACHABLE: return "The directory is unreachable";
    case PSET_ERR_BIND: return "The directory rejected the credentials";
    case PSET_ERR_ACCESS: return "Insufficient access";
    case PSET_ERR_NO_ATTRIBUTE: return "No such attribute";
    case PSET_ERR_ATTRIBUTE_EXISTS: return "The attribute exists already";
    case PSET_ERR_NO_ENTRY: return "No such entry";
    case PSET_ERR_ENTRY_EXISTS: return "The entry exists already";
    case PSET_ERR_DIRECTORY: return "The directory refused the operation";
    default: return nullptr;
  }
}

PropertySet* psetRealCreate(const char* host, int port, const char* config_dn, const char* bind_dn,
                            const char* credential, const char* cache_file, int* code) noexcept {
  store_result(code, PSET_ERR_ARGUMENT);
  if (is_null_or_empty(host) || is_null_or_empty(config_dn)) return nullptr;

  auto set = std::make_unique<PropertySet>(
      EntryAddress{host, port, config_dn, or_empty(bind_dn), Secret(or_empty(credential))}, cache_file);
  const int result = set->load();
  store_result(code, result);
  const bool usable = result == PSET_OK || result == PSET_CACHE_NOT_SAVED || result == PSET_FROM_CACHE;
  return usable ? set.release() : nullptr;
}

void psetDelete(PropertySet* set) noexcept { delete set; }

AttributeList psetGetAttrList(const PropertySet* set, const char* const* names, int* code) noexcept {
  DROVANE_ASSERT(set);
  const auto wanted = until_null(names);
  AttributeList list = createAttributeList(static_cast<int>(set->properties().size()));
  PsetAttribute** next = list;
  for (const auto& property : set->properties()) {
    const auto selects = [&property](std::string_view name) {
      return name.empty() || name == property.first;
    };
    if (std::ranges::any_of(wanted, selects)) *next++ = copy_attribute(property.first, property.second);
  }
  store_result(code, PSET_OK);
  return list;
}

char* psetGetAttrSingleValue(const PropertySet* set, const char* name, int* code) noexcept {
  DROVANE_ASSERT(set && name);
  const auto found = set->properties().find(name);
  const bool has_value = found != set->properties().end() && !found->second.empty();
  store_result(code, has_value ? PSET_OK : PSET_ERR_NO_ATTRIBUTE);
  return has_value ? copy_string(found->second.front()).release() : nullptr;
}

int psetSetSingleValueAttr(PropertySet* set, const char* name, const char* value) noexcept {
  return write_value(set, name, value, Expect::kPresent);
}

int psetSetAttr(PropertySet* set, const char* name, const char* const* values) noexcept {
  return write_values(set, name, values, Expect::kPresent);
}

int psetSetAttrList(PropertySet* set, const PsetAttribute* const* attributes) noexcept {
  DROVANE_ASSERT(set);
  return set->write(until_null(attributes), Expect::kPresent);
}

int psetAddSingleValueAttribute(PropertySet* set, const char* name, const char* value) noexcept {
  return write_value(set, name, value, Expect::kAbsent);
}

int psetAddAttribute(PropertySet* set, const char* name, const char* const* values) noexcept {
  return write_values(set, name, values, Expect::kAbsent);
}

int psetAddEntry(PropertySet* set, const char* parent, const char* name, const char* const* classes,
                 const PsetAttribute* const* attributes) noexcept {
  DROVANE_ASSERT(set);
  if (is_null_or_empty(parent) || is_null_or_empty(name)) return PSET_ERR_ARGUMENT;
  const std::string node = concat(parent, '.', name);
  if (const int code = set->add_node(node, until_null(classes))) return code;
  return set->write(until_null(attributes), Expect::kAbsent, node + '.');
}
