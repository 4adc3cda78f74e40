#include "server/locations.h"

#include <drovane/server_config.h>

#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "platform/files.h"

namespace drovane::server {
namespace {

// None when the file that lists them cannot be read.
using Names = std::optional<std::vector<std::string>>;

std::string instances_file(std::string_view root) { return concat(root, "/bin/msg/admin/Instances.conf"); }

std::string config_directory(std::string_view root, std::string_view instance) {
  return concat(root, "/msg-", instance, "/config");
}

// The lines of `file` for which the path that `path_of` gives exists.
template <typename PathOf>
Names installed_names(const std::string& file, PathOf path_of) {
  const std::optional<std::string> text = read_whole_file(file);
  if (!text) return std::nullopt;
  std::vector<std::string> names;
  for (std::string_view line : split(*text, '\n')) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    // A path is tested and handed out up to its first NUL, which would make it another one.
    if (line.find('\0') != std::string_view::npos) continue;
    if (!line.empty() && path_exists(path_of(line))) names.emplace_back(line);
  }
  return names;
}

Names server_roots(const std::string& roots_file) { return installed_names(roots_file, instances_file); }

Names instances_of(std::string_view root) {
  return installed_names(instances_file(root),
                         [root](std::string_view instance) { return config_directory(root, instance); });
}

std::optional<std::string> only_one_of(const Names& names) {
  return names && names->size() == 1 ? std::optional(names->front()) : std::nullopt;
}

int hand_out(const Names& names, char*** array, int* count) {
  DROVANE_ASSERT(array && count);
  *count = names ? static_cast<int>(names->size()) : 0;
  *array = *count > 0 ? copy_string_array(*names).release() : nullptr;
  return names ? 0 : CONFIGMSG_LIST_ERR_OPEN;
}

std::optional<std::string> directory_from_environment() {
  std::string directory = or_empty(std::getenv("CONFIGROOT"));
  if (directory.ends_with('/') || directory.ends_with('\\')) directory.pop_back();
  return directory.empty() ? std::nullopt : std::optional(directory);
}

std::optional<std::string> directory_in_only_root(const std::string& roots_file, const char* instance) {
  const auto root = only_one_of(server_roots(roots_file));
  if (!root) return std::nullopt;
  if (instance) return config_directory(*root, instance);
  const auto only_instance = only_one_of(instances_of(*root));
  return only_instance ? std::optional(config_directory(*root, *only_instance)) : std::nullopt;
}

}  // namespace

int list_server_roots(const std::string& roots_file, char*** roots, int* count) {
  return hand_out(server_roots(roots_file), roots, count);
}

std::optional<std::string> locate_config_file(const std::string& roots_file, const char* instance) {
  std::optional<std::string> directory = instance ? std::nullopt : directory_from_environment();
  if (!directory) directory = directory_in_only_root(roots_file, instance);
  return directory ? std::optional(concat(*directory, '/', kConfigFileName)) : std::nullopt;
}

}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

int configmsg_getserverroots(char*** roots, int* count) noexcept {
  return list_server_roots(kRootsFile, roots, count);
}

int configmsg_getserverinstances(const char* server_root, char*** instances, int* count) noexcept {
  DROVANE_ASSERT(server_root);
  return hand_out(instances_of(server_root), instances, count);
}

char* configmsg_getlocalconfig(const char* instance) noexcept {
  const std::optional<std::string> path = locate_config_file(kRootsFile, instance);
  return path ? copy_string(*path).release() : nullptr;
}
