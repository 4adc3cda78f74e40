#include "ldap/modifications.h"

#include "base/c_memory.h"
#include "base/text.h"
#include "ldap/handles.h"

namespace drovane::ldap {

void Modifications::append(int operation, std::string attribute, std::vector<std::string> values) {
  Change& change = changes_.emplace_back();
  change.attribute = std::move(attribute);
  change.values = std::move(values);
  for (const std::string& value : change.values) change.bytes.push_back(to_berval(value));
  for (berval& value : change.bytes) change.value_list.push_back(&value);
  change.value_list.push_back(nullptr);

  change.record.mod_op = operation | LDAP_MOD_BVALUES;
  change.record.mod_type = change.attribute.data();
  change.record.mod_bvalues = change.value_list.data();
  list_.insert(list_.end() - 1, &change.record);
}

void Modifications::append(const LDAPMod& record) {
  std::vector<std::string> values;
  if (record.mod_op & LDAP_MOD_BVALUES) {
    for (const berval* value : until_null(record.mod_bvalues))
      values.emplace_back(or_empty(value->bv_val), value->bv_len);
  } else {
    for (const char* value : until_null(record.mod_values)) values.emplace_back(value);
  }
  append(record.mod_op, or_empty(record.mod_type), std::move(values));
}

}  // namespace drovane::ldap
