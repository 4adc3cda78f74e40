#include "ldap/modifications.h"

namespace drovane::ldap {

void Modifications::append(int operation, std::string attribute, std::vector<std::string> values) {
  Change& change = changes_.emplace_back();
  change.attribute = std::move(attribute);
  change.values = std::move(values);
  for (std::string& value : change.values) change.value_list.push_back(value.data());
  change.value_list.push_back(nullptr);

  change.record.mod_op = operation;
  change.record.mod_type = change.attribute.data();
  change.record.mod_values = change.value_list.data();
  list_.insert(list_.end() - 1, &change.record);
}

}  // namespace drovane::ldap
