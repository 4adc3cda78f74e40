#include <drovane/properties.h>

#include <algorithm>
#include <string>

#include "base/c_memory.h"
#include "base/text.h"

namespace drovane::i18n {
namespace {

// The path of the package's default file, without its extension.
std::string package_stem(std::string_view path, std::string package) {
  std::ranges::replace(package, '.', '/');
  return concat(path, path.ends_with('/') ? "" : "/", package);
}

}  // namespace
}  // namespace drovane::i18n

using namespace drovane;
using namespace drovane::i18n;

CoreResource* core_res_init_resource(const char* path, const char* package) noexcept {
  if (is_null_or_empty(path) || !package) return nullptr;
  const std::string stem = package_stem(path, package);
  const size_t last_slash = stem.rfind('/');
  const std::string directory = stem.substr(0, last_slash);

  PropertiesSet* set = PropertiesInit(directory.c_str(), stem.substr(last_slash + 1).c_str());
  if (!set) return nullptr;
  auto resource = allocate_zeroed<CoreResource>();
  resource->directory = copy_string(directory).release();
  resource->set = set;
  return resource.release();
}

const char* core_res_getstring(CoreResource* resource, const char* key, const char* language) noexcept {
  return resource ? PropertiesGetString(resource->set, key, language) : nullptr;
}

void core_res_destroy_resource(CoreResource* resource) noexcept {
  if (!resource) return;
  PropertiesDestroy(resource->set);
  std::free(resource->directory);
  std::free(resource);
}
