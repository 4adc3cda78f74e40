#pragma once

#include <drovane/platform/admin.h>

#include "base/c_memory.h"
#include "base/handle.h"

namespace drovane::admin {

using PropertySetHandle = Handle<PropertySet, psetDelete>;
using AttributeListHandle = Handle<PsetAttribute*, deleteAttributeList>;
using NameListHandle = Handle<char*, deleteAttrNameList>;
using AdmldapHandle = Handle<AdmldapInfo, destroyAdmldap>;

// For a place in an AttributeList, which will own it.
template <typename Strings>
PsetAttribute* copy_attribute(std::string_view name, const Strings& values) {
  auto attribute = allocate_zeroed<PsetAttribute>();
  attribute->name = copy_string(name).release();
  attribute->values = copy_string_array(values).release();
  return attribute.release();
}

}  // namespace drovane::admin
