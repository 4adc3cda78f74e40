#include "certmap/rules.h"

#include <algorithm>

#include "base/c_memory.h"
#include "base/text.h"
#include "certmap/issuer_dn.h"

namespace drovane::certmap {
namespace {

bool is_default_name(const char* name) { return equals_ignoring_case(name, kDefaultName); }

bool means_default(const char* issuer_dn) {
  return is_null_or_empty(issuer_dn) || is_default_name(issuer_dn);
}

int mapping_file_code(int reader_code) {
  switch (reader_code) {
    case LDAPU_ERR_DBNAME_IS_MISSING: return LDAPU_ERR_MISSING_RECORD_NAME;
    case LDAPU_ERR_PROP_IS_MISSING: return LDAPU_ERR_MISSING_PROPERTY_NAME;
    default: return reader_code;
  }
}

}  // namespace

void Rules::clear() { *this = {}; }

int Rules::load(const char* path) {
  std::vector<Block> blocks;
  if (const int code = read_blocks(path, kMappingDirective, blocks)) return mapping_file_code(code);
  for (const Block& block : blocks) {
    if (const int code = add(make_record(block))) return code;
  }
  return LDAPU_SUCCESS;
}

int Rules::load_default(const char* path) {
  Block block;
  if (const int code = read_default_block(path, kMappingDirective, block)) return code;
  replace_default(make_record(block));
  return LDAPU_SUCCESS;
}

int Rules::modify(const char* name, const char* issuer_dn, const ldapu_list* properties) {
  if (ldapu_certinfo* record = find(issuer_dn)) return replace_properties(*record, properties);
  if (means_default(issuer_dn)) return add_or_withdraw(make_record(kDefaultName, kDefaultName, properties));
  // An earlier edit may have stored this very spelling. Once loaded, its record would hide a second one.
  if (const ldapu_list_node* node = find_issuer(issuer_dn)) {
    return replace_properties(*static_cast<ldapu_certinfo*>(node->item), properties);
  }
  return add_or_withdraw(make_record(name, issuer_dn, properties));
}

int Rules::remove(const char* issuer_dn) {
  ldapu_list_node* node = find_issuer(issuer_dn);
  if (!node) return LDAPU_ERR_CERTMAP_INFO_MISSING;
  ldapu_list_remove_node(*certmap_listinfo_, node);
  return LDAPU_SUCCESS;
}

void Rules::disown(const ldapu_certinfo* record) {
  const auto give_up = [record](Record& owner) {
    if (owner.get() == record) std::ignore = owner.release();
  };
  give_up(default_certmap_info_);
  std::ranges::for_each(replaced_defaults_, give_up);
  ldapu_list_node* node = ldapu_list_find_node<ldapu_certinfo>(
      certmap_listinfo_.get(), [record](const ldapu_certinfo& listed) { return &listed == record; });
  if (node) ldapu_list_remove_node(*certmap_listinfo_, node);
}

void Rules::disown(const ldapu_list* records) {
  if (certmap_listinfo_.get() == records) std::ignore = certmap_listinfo_.release();
  for (const ldapu_certinfo* record : Items<ldapu_certinfo>(records)) disown(record);
}

ldapu_certinfo* Rules::find(const char* issuer_dn) const {
  if (means_default(issuer_dn)) return default_record();
  const ldapu_list_node* node = find_issuer(normalize_issuer_dn(issuer_dn));
  return node ? static_cast<ldapu_certinfo*>(node->item) : nullptr;
}

ldapu_list& Rules::issuers() {
  if (!certmap_listinfo_) certmap_listinfo_.reset(allocate_zeroed<ldapu_list>().release());
  return *certmap_listinfo_;
}

std::vector<const ldapu_certinfo*> Rules::all_records() const {
  std::vector<const ldapu_certinfo*> records;
  if (default_record()) records.push_back(default_record());
  for (const ldapu_certinfo* record : Items<ldapu_certinfo>(certmap_listinfo_.get())) {
    records.push_back(record);
  }
  return records;
}

ldapu_list_node* Rules::find_issuer(std::string_view stored_dn) const {
  return ldapu_list_find_node<ldapu_certinfo>(certmap_listinfo_.get(),
                                              [stored_dn](const ldapu_certinfo& record) {
                                                return equals_ignoring_case(record.issuer_dn, stored_dn);
                                              });
}

int Rules::add(Record record) {
  ldapu_certinfo& added = *record;
  if (is_default_name(added.name)) {
    replace_default(std::move(record));
  } else if (added.issuer_dn) {
    append_item(issuers(), record.release());
  } else {
    return LDAPU_ERR_NO_ISSUER_IN_RULES;
  }
  return apply_properties(added, this_dllname_.c_str());
}

// A record that stayed after a failed edit would be saved, and fail the next start-up.
int Rules::add_or_withdraw(Record record) {
  ldapu_certinfo* const added = record.get();
  ldapu_certinfo* const earlier_default = default_record();
  const int code = add(std::move(record));
  if (code == LDAPU_SUCCESS) return code;
  disown(added);
  free_record(added);
  disown(earlier_default);
  default_certmap_info_.reset(earlier_default);
  return code;
}

int Rules::replace_properties(ldapu_certinfo& record, const ldapu_list* properties) {
  const Record spare = make_record(nullptr, nullptr, properties);
  swap_properties(record, *spare);
  const int code = apply_properties(record, this_dllname_.c_str());
  if (code != LDAPU_SUCCESS) swap_properties(record, *spare);
  return code;
}

void Rules::replace_default(Record record) {
  if (default_certmap_info_) replaced_defaults_.push_back(std::move(default_certmap_info_));
  default_certmap_info_ = std::move(record);
}

}  // namespace drovane::certmap
