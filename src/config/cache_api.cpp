#include <drovane/config.h>
#include <drovane/log.h>
#include <drovane/wildmat.h>

#include <algorithm>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "config/cache.h"

namespace drovane::config {
namespace {

std::atomic<ConfigCache*> config_defaultcache = nullptr;

std::optional<int> parse_switch(std::string_view value) {
  if (value.find_first_of("0nNfF") == 0 || value.starts_with("OF") || value.starts_with("of")) return 0;
  if (value.find_first_of("1ytT") == 0 || value.starts_with("ON") || value.starts_with("on")) return 1;
  return std::nullopt;
}

Values values_of(const ConfigCache* cache, const char* name) {
  if (!cache) return nullptr;
  return cache->with_option(name, [](const ConfigOption& option) { return option.values; });
}

// `parent` is empty or ends with a dot.
std::vector<std::string> children_of(const ConfigCache& cache, std::string_view parent, bool nonleaf) {
  std::vector<std::string> children;
  for (const auto& entry :
       cache.select([parent](std::string_view name) { return name.starts_with(parent); })) {
    const std::string_view rest = std::string_view(entry.first).substr(parent.size());
    const size_t dot = rest.find('.');
    if (rest.empty() || (dot != std::string_view::npos) != nonleaf) continue;
    // Names that share a component and its dot are neighbours in the sorted table.
    const std::string_view child = rest.substr(0, dot);
    if (children.empty() || children.back() != child) children.emplace_back(child);
  }
  return children;
}

int hand_out(const std::vector<std::string>& list, int* count, char*** names) {
  DROVANE_ASSERT(count && names);
  *count = static_cast<int>(list.size());
  *names = list.empty() ? nullptr : copy_string_array(list).release();
  return 0;
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

ConfigCache* config_newcache() noexcept {
  auto* cache = new (std::nothrow) ConfigCache;
  if (!cache) hvlog(nullptr, HVLOG_ERROR, "func=config_newcache; error=cannot create lock");
  return cache;
}

void config_freecache(ConfigCache* cache) noexcept { delete cache; }

void config_setoption(ConfigCache* cache, int clear, int set) noexcept {
  DROVANE_ASSERT(cache);
  cache->change_options(clear, set);
}

ConfigCache* config_setdefaultcache(ConfigCache* cache) noexcept { return config_defaultcache = cache; }

ConfigCache* config_getdefaultcache() noexcept { return config_defaultcache; }

void config_adddriver(ConfigCache* cache, const char* pattern, ConfigReadDriver* driver) noexcept {
  DROVANE_ASSERT(cache && driver);
  cache->add_driver(or_empty(pattern), ReadDriverHandle(driver));
}

int config_fetch(ConfigCache* cache) noexcept {
  DROVANE_ASSERT(cache);
  return cache->fetch();
}

int config_refresh(ConfigCache* cache) noexcept {
  DROVANE_ASSERT(cache);
  return cache->refresh() ? 0 : CONFIG_ERR_REFRESH_FAILED;
}

void config_refresh_notify(ConfigCache* cache, ConfigNotifyProc proc, void* argument,
                           ConfigNotify** handle) noexcept {
  DROVANE_ASSERT(proc);
  ConfigNotify* notify = cache ? cache->subscribe(proc, argument) : nullptr;
  if (handle) *handle = notify;
}

void config_refresh_notify_cancel(ConfigNotify* handle) noexcept {
  if (handle) handle->cache->unsubscribe(handle);
}

int config_set_values(ConfigCache* cache, const char* name, const char* const* values, int clear,
                      int set) noexcept {
  DROVANE_ASSERT(cache);
  const bool flags_only = values == CONFIG_FLAGS_ONLY;
  const OptionChange change{.name = name,
                            .values = flags_only ? nullptr : copy_values(values),
                            .flags_only = flags_only,
                            .clear = clear,
                            .set = set};
  return cache->apply({&change, 1}) ? 0 : CONFIG_ERR_NOT_REFRESHABLE;
}

const char* config_get_string(ConfigCache* cache, const char* name, const char* fallback) noexcept {
  if (!cache) return fallback;
  const auto [value, flags] = cache->with_option(
      name, [](const ConfigOption& option) { return std::pair(option.first_value(), option.flags); });
  if (!value) return fallback;

  const bool safe = !cache->checks_access() || (flags & CONFIG_FLAG_NOTREFRESHABLE);
  if (!safe) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=config_get_string; error=unsafe access of configuration option; option=%s", name);
  }
  DROVANE_ASSERT_AS(safe,
                    "!(cache->options & CONFIG_CACHE_CHECK) || (cache->configlist[idx].flags & "
                    "CONFIG_FLAG_NOTREFRESHABLE)");
  return value;
}

char* config_get_stringcopy(ConfigCache* cache, const char* name, const char* fallback) noexcept {
  const Values values = values_of(cache, name);
  return copy_string_or_null(values ? *values : fallback).release();
}

char** config_get_multistringcopy(ConfigCache* cache, const char* name) noexcept {
  const Values values = values_of(cache, name);
  return values ? copy_string_array(until_null(values.get())).release() : nullptr;
}

int config_get_int(ConfigCache* cache, const char* name, int fallback) noexcept {
  if (!cache) return fallback;
  return cache->with_first_value(name, parse_leading_int).value_or(fallback);
}

int config_get_switch(ConfigCache* cache, const char* name, int fallback) noexcept {
  if (!cache) return fallback;
  return cache->with_first_value(name, parse_switch).value_or(fallback);
}

int config_get_flags(ConfigCache* cache, const char* name, int* flags) noexcept {
  DROVANE_ASSERT(flags);
  *flags = 0;
  if (!cache) return CONFIG_ERR_NO_CACHE;
  const auto found =
      cache->with_option(name, [](const ConfigOption& option) { return std::optional(option.flags); });
  *flags = found.value_or(0);
  return found ? 0 : CONFIG_ERR_NO_OPTION;
}

int config_scan_config(ConfigCache* cache, ConfigScanProc proc, const char* pattern,
                       void* argument) noexcept {
  if (!cache) return CONFIG_ERR_NO_CACHE;
  const auto matches = [pattern](const std::string& name) {
    return !pattern || wildmat(name.c_str(), pattern);
  };
  for (const auto& [name, option] : cache->select(matches)) {
    if (const int result = proc(cache, name.c_str(), option.values.get(), option.flags, argument))
      return result;
  }
  return 0;
}

int config_get_keys(ConfigCache* cache, const char* pattern, int* count, char*** names) noexcept {
  const auto matches = [pattern](const std::string& name) {
    return !pattern || wildmat(name.c_str(), pattern) || wildmat(pattern, name.c_str());
  };
  std::vector<std::string> keys;
  if (cache) {
    for (auto& entry : cache->select(matches)) keys.push_back(std::move(entry.first));
  }
  return hand_out(keys, count, names);
}

int config_get_child(ConfigCache* cache, const char* prefix, int nonleaf, int* count,
                     char*** names) noexcept {
  if (!cache) return hand_out({}, count, names);
  std::string parent = or_empty(prefix);
  if (!parent.empty() && !parent.ends_with('.')) parent += '.';
  return hand_out(children_of(*cache, parent, nonleaf != 0), count, names);
}

void config_freearray(char** array) noexcept { free_string_array(array); }
