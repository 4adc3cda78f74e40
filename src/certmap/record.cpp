#include "certmap/record.h"

#include <drovane/ldapu_cert.h>
#include <prlink.h>

#include <algorithm>

#include "base/c_memory.h"
#include "base/text.h"
#include "certmap/issuer_dn.h"
#include "certmap/list.h"

namespace drovane::certmap {
namespace {

const ldapu_propval* find_property(const ldapu_certinfo& record, const char* name) {
  const ldapu_list_node* node = ldapu_list_find_node<ldapu_propval>(
      record.properties,
      [name](const ldapu_propval& pair) { return ldapu_strcasecmp(pair.name, name) == 0; });
  return node ? static_cast<const ldapu_propval*>(node->item) : nullptr;
}

// Removes the first `size` characters, or all there are, and returns them.
std::string_view take(std::string_view& text, size_t size) {
  const std::string_view taken = text.substr(0, size);
  text.remove_prefix(taken.size());
  return taken;
}

// Reads terms such as "cn, ou = department".
std::vector<ldapu_attrpair> parse_pairs(std::string_view text) {
  constexpr std::string_view kBetweenTerms = " \t,";
  constexpr std::string_view kAfterName = " \t,=";
  std::vector<ldapu_attrpair> pairs;
  for (take(text, text.find_first_not_of(kBetweenTerms)); !text.empty();
       take(text, text.find_first_not_of(kBetweenTerms))) {
    const std::string name(take(text, text.find_first_of(kAfterName)));
    const std::string_view gap = take(text, text.find_first_not_of(kAfterName));
    const bool renamed = std::ranges::count(gap, '=') > 0 && std::ranges::count(gap, ',') == 0;
    const std::string_view attribute = renamed ? take(text, text.find_first_of(kBetweenTerms)) : "";
    pairs.push_back({certmap_name_to_secoid(name.c_str()),
                     attribute.empty() ? nullptr : copy_string(attribute).release()});
    if (name.empty()) break;
  }
  return pairs;
}

ldapu_attrmap parse_attribute_map(const ldapu_propval* property) {
  if (!property) return {};
  const std::vector<ldapu_attrpair> pairs = parse_pairs(to_lower(or_empty(property->value)));
  ldapu_attrmap map = {.pairs = nullptr, .count = static_cast<int>(pairs.size()), .present = 1};
  if (!pairs.empty()) map.pairs = allocate_zeroed<ldapu_attrpair>(pairs.size()).release();
  std::ranges::copy(pairs, map.pairs);
  return map;
}

void free_attribute_map(const ldapu_attrmap& map) {
  for (const ldapu_attrpair& pair : pairs_of(map)) ldapu_free(pair.ldap_attribute);
  ldapu_free(map.pairs);
}

int parse_verify_cert(const ldapu_propval* property, int& verify) {
  if (!property || ldapu_strcasecmp(property->value, "off") == 0) return LDAPU_SUCCESS;
  if (!is_null_or_empty(property->value) && ldapu_strcasecmp(property->value, "on") != 0) {
    return LDAPU_ERR_BAD_VERIFYCERT_VALUE;
  }
  verify = 1;
  return LDAPU_SUCCESS;
}

// The library is never unloaded: even a plug-in that failed may have set hooks.
int start_plugin(ldapu_certinfo& record, const char* library_name) {
  PRLibrary* library = nullptr;
  if (const ldapu_propval* path = find_property(record, "library")) {
    if (is_null_or_empty(path->value)) return LDAPU_ERR_MISSING_LIBRARY_NAME;
    library = PR_LoadLibrary(path->value);
    if (!library) return LDAPU_ERR_UNABLE_TO_LOAD_PLUGIN;
  }

  const ldapu_propval* symbol = find_property(record, "InitFn");
  if (!symbol) return library ? LDAPU_ERR_PLUGIN_NEEDS_INITFN : LDAPU_SUCCESS;
  if (is_null_or_empty(symbol->value)) return LDAPU_ERR_MISSING_INITFN_NAME;
  if (!library) return LDAPU_ERR_MISSING_LIBRARY_NAME;
  const auto init = reinterpret_cast<ldapu_cert_initfn>(PR_FindSymbol(library, symbol->value));
  return init ? init(&record, record.name, record.issuer_dn, library_name) : LDAPU_ERR_INITFN_NOT_IN_PLUGIN;
}

}  // namespace

void free_record(ldapu_certinfo* record) noexcept {
  if (!record) return;
  ldapu_free(record->name);
  ldapu_free(record->issuer_dn);
  ldapu_propval_list_free(record->properties);
  free_attribute_map(record->dn_components);
  free_attribute_map(record->filter_components);
  ldapu_free(record->search_attribute);
  ldapu_free(record->issuer_spelling);
  ldapu_free(record);
}

Record make_record(const char* name, const char* issuer_dn, const ldapu_list* properties) {
  Record record(allocate_zeroed<ldapu_certinfo>().release());
  record->name = copy_string_or_null(name).release();
  record->issuer_dn = copy_string_or_null(issuer_dn).release();
  record->properties = ldapu_list_copy(properties).release();
  return record;
}

Record make_record(const Block& block) {
  Record record = make_record(block.name.c_str(), nullptr, nullptr);
  if (block.rest) {
    const std::string dn = normalize_issuer_dn(*block.rest);
    record->issuer_dn = copy_string(dn).release();
    // Each round takes a backslash from a value that has some, so such a DN must be saved as it was read.
    if (normalize_issuer_dn(dn) != dn) record->issuer_spelling = copy_string(*block.rest).release();
  }
  for (const Block::Property& property : block.properties) {
    append_property(*record->properties, property.name.c_str(), c_str_or_null(property.value));
  }
  return record;
}

int apply_properties(ldapu_certinfo& record, const char* library_name) {
  record.dn_components = parse_attribute_map(find_property(record, "DNComps"));
  record.filter_components = parse_attribute_map(find_property(record, "FilterComps"));
  const ldapu_propval* attribute = find_property(record, "CmapLdapAttr");
  if (attribute && !is_null_or_empty(attribute->value)) {
    record.search_attribute = copy_string(attribute->value).release();
  }
  const int code = parse_verify_cert(find_property(record, "VerifyCert"), record.verify_cert);
  return code == LDAPU_SUCCESS ? start_plugin(record, library_name) : code;
}

void swap_properties(ldapu_certinfo& a, ldapu_certinfo& b) {
  std::swap(a.properties, b.properties);
  std::swap(a.dn_components, b.dn_components);
  std::swap(a.filter_components, b.filter_components);
  std::swap(a.verify_cert, b.verify_cert);
  std::swap(a.search_attribute, b.search_attribute);
}

}  // namespace drovane::certmap

int ldapu_certmap_info_attrval(const ldapu_certinfo* record, const char* name, char** value) noexcept {
  const ldapu_propval* property = record ? drovane::certmap::find_property(*record, name) : nullptr;
  *value = property ? drovane::copy_string_or_null(property->value).release() : nullptr;
  return property ? LDAPU_SUCCESS : LDAPU_FAILED;
}
