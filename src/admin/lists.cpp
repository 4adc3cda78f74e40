#include <drovane/platform/admin.h>

#include "base/assertion.h"
#include "base/c_memory.h"

namespace drovane::admin {
namespace {

template <typename Element>
Element** create_list(int size) {
  return size < 0 ? nullptr : allocate_zeroed<Element*>(static_cast<size_t>(size) + 1).release();
}

}  // namespace
}  // namespace drovane::admin

using namespace drovane;
using namespace drovane::admin;

AttributeList createAttributeList(int size) noexcept { return create_list<PsetAttribute>(size); }

void deleteAttributeList(AttributeList list) noexcept {
  for (PsetAttribute* attribute : until_null(list)) {
    std::free(attribute->name);
    free_string_array(attribute->values);
    std::free(attribute);
  }
  std::free(list);
}

AttrNameList createAttrNameList(int size) noexcept { return create_list<char>(size); }

void deleteAttrNameList(AttrNameList list) noexcept { free_string_array(list); }

void addName(AttrNameList list, int index, const char* name) noexcept {
  DROVANE_ASSERT(list && index >= 0 && name);
  std::free(std::exchange(list[index], copy_string(name).release()));
}
