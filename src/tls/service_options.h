#pragma once

#include <string>

#include "base/secret.h"
#include "base/text.h"
#include "config/settings.h"

namespace drovane::tls {

// The options service.<service>.ssl.*, named by what follows that prefix.
class ServiceOptions {
 public:
  explicit ServiceOptions(const char* service) : prefix_(concat("service.", service, ".ssl.")) {}

  std::optional<std::string> text(const char* name) const { return config::setting(key(name).c_str()); }
  int number(const char* name, int fallback) const {
    return config::int_setting(key(name).c_str(), fallback);
  }
  bool is_on(const char* name) const { return config::switch_setting(key(name).c_str(), false); }

  std::string database_path() const { return text("certdb.path").value_or("./alias"); }

  Secret database_password() const {
    return Secret(
        CString(config_get_stringcopy(config_getdefaultcache(), key("certdb.password").c_str(), nullptr)));
  }

 private:
  std::string key(const char* name) const { return prefix_ + name; }

  std::string prefix_;
};

}  // namespace drovane::tls
