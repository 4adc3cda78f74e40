#include "support/instance.h"

#include <drovane/config_file.h>

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace drovane::test {

std::string config_text(const Options& options) {
  std::ostringstream text;
  for (const auto& [name, value] : options) text << name << " = " << std::quoted(value) << '\n';
  return text.str();
}

Instance::Instance(Options options) : options_(std::move(options)) {
  options_.emplace("local.instancedir", directory_.path());
  for (const char* name : {"counter", "lock"}) std::filesystem::create_directory(directory_.path(name));
  cache_ = config_newcache_fromfile(write_config().c_str(), nullptr);
  if (!cache_) throw std::runtime_error("cannot load the instance's configuration");
  config_set_values(cache_, "local.instancedir", CONFIG_FLAGS_ONLY, 0, CONFIG_FLAG_NOTREFRESHABLE);
  config_setdefaultcache(cache_);
}

Instance::~Instance() {
  config_setdefaultcache(nullptr);
  config_freecache(cache_);
}

void Instance::set(const Options& changes) {
  for (const auto& [name, value] : changes) options_[name] = value;
  write_config();
  if (config_refresh(cache_) != 0) throw std::runtime_error("cannot refresh the instance's configuration");
  // The options that the library has read in place are kept by a refresh, as until a restart; here they
  // change all the same, keeping their flag.
  for (const auto& [name, value] : changes) {
    int flags = 0;
    if (value.empty() || config_get_flags(cache_, name.c_str(), &flags) != 0) continue;
    const char* values[] = {value.c_str(), nullptr};
    config_set_values(cache_, name.c_str(), values, CONFIG_FLAG_NOTREFRESHABLE,
                      flags & CONFIG_FLAG_NOTREFRESHABLE);
  }
}

std::string Instance::write_config() const {
  return directory_.write("config/msg.conf", config_text(options_));
}

}  // namespace drovane::test
