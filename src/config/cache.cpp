#include "config/cache.h"

#include <drovane/log.h>
#include <drovane/wildmat.h>

namespace drovane::config {
namespace {

struct FetchContext {
  const std::string& pattern;
  int source;
  std::vector<OptionChange>& delivered;
};

int fetch_setconfig_proc(void* context, const char* name, const char* const* values) noexcept {
  const auto& fetch = *static_cast<FetchContext*>(context);
  if (fetch.pattern.empty() || wildmat(name, fetch.pattern.c_str())) {
    fetch.delivered.push_back({.name = name, .values = copy_values(values), .source = fetch.source});
  }
  return 0;
}

// Returns how many of the changes were refused.
size_t apply_to(OptionTable& table, std::span<const OptionChange> changes) {
  size_t refused = 0;
  for (const OptionChange& change : changes) refused += !_config_set(table, change);
  return refused;
}

}  // namespace
}  // namespace drovane::config

using namespace drovane::config;

void ConfigCache::add_driver(std::string_view pattern, ReadDriverHandle driver) {
  const std::lock_guard lock(drivers_mutex_);
  drivers_.push_back({std::move(driver), std::string(pattern)});
}

int ConfigCache::fetch_slot(size_t index, std::vector<OptionChange>& delivered) {
  const ConfigDriverSlot& slot = drivers_[index];
  FetchContext context{slot.pattern, static_cast<int>(index), delivered};
  return slot.driver->fetch(slot.driver.get(), fetch_setconfig_proc, &context);
}

int ConfigCache::fetch() {
  const std::lock_guard lock(drivers_mutex_);
  std::vector<OptionChange> delivered;
  int result = 0;
  for (size_t i = 0; i < drivers_.size() && result == 0; ++i) {
    if (!std::exchange(drivers_[i].fetched, true)) result = fetch_slot(i, delivered);
  }
  apply(delivered);
  return result;
}

void ConfigCache::advance_version() {
  // Unique in the process, so that a cache made where a released one lay does not repeat its versions.
  constinit static std::atomic<uint64_t> last = 0;
  version_.store(last.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool ConfigCache::apply(std::span<const OptionChange> changes) {
  std::unique_lock lock(table_lock_);
  const size_t refused = apply_to(configlist_, changes);
  advance_version();
  lock.unlock();

  for (size_t i = 0; i < refused; ++i) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_config_set; error=not permitted to modify nonrefreshable configuration option");
  }
  return refused == 0;
}

bool ConfigCache::replace_table() {
  const std::lock_guard drivers_lock(drivers_mutex_);
  std::vector<OptionChange> delivered;
  for (size_t i = 0; i < drivers_.size(); ++i) {
    if (fetch_slot(i, delivered) != 0) return false;
  }
  for (ConfigDriverSlot& slot : drivers_) slot.fetched = true;

  OptionTable fresh;
  apply_to(fresh, delivered);

  const std::unique_lock lock(table_lock_);
  carry_over(configlist_, fresh);
  configlist_.swap(fresh);
  advance_version();
  return true;
}

bool ConfigCache::refresh() {
  if (!replace_table()) return false;
  const std::lock_guard lock(notify_mutex_);
  for (const ConfigNotify& notify : callbacks_) notify.fn(notify.arg, this);
  return true;
}

ConfigNotify* ConfigCache::subscribe(ConfigNotifyProc fn, void* arg) {
  const std::lock_guard lock(notify_mutex_);
  return &callbacks_.emplace_back(ConfigNotify{fn, arg, this});
}

void ConfigCache::unsubscribe(const ConfigNotify* notify) {
  const std::lock_guard lock(notify_mutex_);
  callbacks_.remove_if([notify](const ConfigNotify& node) { return &node == notify; });
}
