// A log's options as the configuration has them, under logfile.<service>.
#include "log/service_options.h"

#include <string>
#include <utility>
#include <vector>

#include "base/c_memory.h"
#include "base/text.h"
#include "config/settings.h"

namespace drovane::log {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

CStringArray leaves_under(const std::string& prefix) {
  int count = 0;
  char** names = nullptr;
  config_get_child(config_getdefaultcache(), prefix.c_str(), /*nonleaf=*/0, &count, &names);
  return CStringArray(names);
}

std::string expand_instance_directory(const std::string& path) {
  constexpr std::string_view kMarker = "INSTANCEDIR";
  if (!path.starts_with(kMarker)) return path;
  const std::string rest = path.substr(kMarker.size());
  return rest.starts_with('/') || rest.starts_with('\\') ? config::instance_directory() + rest : path;
}

Pairs read_pairs(const std::string& prefix, std::span<char*> leaves) {
  Pairs pairs;
  for (const std::string_view leaf : leaves) {
    const auto value = config::setting(concat(prefix, '.', leaf).c_str());
    if (value) pairs.emplace_back(leaf, leaf == "logdir" ? expand_instance_directory(*value) : *value);
  }
  return pairs;
}

LogOption* hand_out(const Pairs& pairs) {
  CPtr<LogOption> array = allocate_zeroed<LogOption>(pairs.size() + 1);
  LogOption* next = array.get();
  for (const auto& [name, value] : pairs)
    *next++ = {copy_string(name).release(), copy_string(value).release()};
  return array.release();
}

}  // namespace

LogOption* service_options(const char* service, const char* process_name, ServiceOptionRules rules) {
  if (is_null_or_empty(service)) service = "default";
  const std::string prefix = concat("logfile.", service);
  const CStringArray leaves = leaves_under(prefix);
  if (!leaves) {
    if (!rules.options_optional || !config_getdefaultcache()) {
      hvlog(nullptr, HVLOG_ERROR,
            "func=configmsg_getlogconfig; error=logfile configuration options do not exist; service=%s",
            prefix.c_str());
    }
    return nullptr;
  }

  Pairs names = {{"servicename", service}};
  if (process_name) names.emplace_back("processname", process_name);
  Pairs pairs = read_pairs(prefix, until_null(leaves.get()));
  pairs.insert(rules.names_last ? pairs.end() : pairs.begin(), names.begin(), names.end());
  return hand_out(pairs);
}

}  // namespace drovane::log

using namespace drovane;
using namespace drovane::log;

LogOption* config_getlogconfig(const char* service, const char* process_name) noexcept {
  return service_options(service, process_name, {});
}

void hvlog_freelogconfig(LogOption* options) noexcept {
  for (LogOption* option = options; option && option->name; ++option) {
    std::free(option->name);
    std::free(option->value);
  }
  std::free(options);
}

int config_initlog(const char* service, const char* process_name) noexcept {
  const Handle<LogOption, hvlog_freelogconfig> options(config_getlogconfig(service, process_name));
  if (!options) return -1;
  hvlog_config(nullptr, options.get());
  return 0;
}
