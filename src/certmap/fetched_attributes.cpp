#include "certmap/fetched_attributes.h"

#include <drovane/certmap.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/c_memory.h"
#include "base/immortal.h"
#include "base/text.h"
#include "certmap/string_table.h"

namespace drovane::certmap {
namespace {

const char* default_certmap_attrs[] = {kUidAttribute, kCertificateAttribute, nullptr};

struct AttributeList {
  // Atomic because the first mappings may run at once.
  std::atomic<const char**> certmap_attrs = nullptr;
  CStringArray alloced_attrs;
};

}  // namespace

const char** fetched_attributes() {
  auto& in_force = immortal<AttributeList>().certmap_attrs;
  if (const char** attributes = in_force.load()) return attributes;
  in_force = default_certmap_attrs;
  return default_certmap_attrs;
}

void reset_fetched_attributes() {
  auto& list = immortal<AttributeList>();
  list.certmap_attrs = nullptr;
  list.alloced_attrs.reset();
}

}  // namespace drovane::certmap

using namespace drovane;
using namespace drovane::certmap;

int ldapu_ldapattrs_init(const char** attributes) noexcept {
  auto& list = immortal<AttributeList>();
  if (list.certmap_attrs.load()) return LDAPU_ERR_WRONG_ARGUMENTS;

  std::vector<std::string_view> names = {kUidAttribute, kCertificateAttribute};
  for (const std::string_view name : until_null(attributes)) {
    const auto same = [name](std::string_view known) { return equals_ignoring_case(known, name); };
    if (std::ranges::none_of(names, same)) names.push_back(name);
  }
  list.alloced_attrs = copy_string_array(names);
  list.certmap_attrs = const_cast<const char**>(list.alloced_attrs.get());
  return LDAPU_SUCCESS;
}
