/*
 * Decides whether a loaded configuration is usable and, if so, applies two process-wide settings
 * from it. _configmsg_checkvalidity first scans for required options without a value, then checks
 * that the default partition has an alphanumeric name and an absolute path. Only when both checks
 * pass does it update configmsg_storedir and the umask, so a rejected configuration leaves both as
 * they were.
 */
#include "server/validity.h"

#include <drovane/log.h>
#include <drovane/server_config.h>
#include <sys/stat.h>

#include "base/text.h"
#include "config/settings.h"

char* configmsg_storedir = nullptr;

namespace drovane::server {
namespace {

using config::setting;

// Returns 0 whatever it finds. The verdict travels through complete, which is only ever cleared,
// so a later option that is fine cannot hide an earlier missing one.
int _configmsg_checkrequiredproc(ConfigCache*, const char* name, const char* const* values, int flags,
                                 void* complete) noexcept {
  if ((flags & CONFIG_FLAG_REQUIRED) && !values) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=_configmsg_checkrequiredproc; error=configuration option is not defined; option=%s", name);
    *static_cast<bool*>(complete) = false;
  }
  return 0;
}

bool has_required_options(ConfigCache* cache) {
  bool complete = true;
  config_scan_config(cache, _configmsg_checkrequiredproc, nullptr, &complete);
  return complete;
}

bool has_default_partition() {
  std::string partition = setting("store.defaultpartition", "primary");
  // This also lower-cases the string in place, so a configured "Primary" is looked up below as
  // "primary".
  if (configmsg_checkpartitionname(partition.data()) != 0) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=_configmsg_checkvalidity; error=the value of the store.defaultpartition option contains a "
          "non-alphanumeric character; partition=%s",
          printable(partition).c_str());
    return false;
  }
  // Only the presence of a path matters here; CString frees the copy.
  if (!CString(configmsg_partitiondir(partition.c_str()))) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=_configmsg_checkvalidity; error=store.defaultpartition option is defined. But the it has its "
          "partitionpath option is not defined; partition=%s; partitionpath option=store.partition.%s.path",
          partition.c_str(), partition.c_str());
    return false;
  }
  return true;
}

void update_store_directory() {
  const std::string directory = setting("local.instancedir", ".") + "/store";
  // Other threads read the string without a lock, also during a refresh.
  if (configmsg_storedir && directory == configmsg_storedir) return;
  std::free(std::exchange(configmsg_storedir, copy_string(directory).release()));
}

mode_t parse_umask(std::string_view text) {
  constexpr mode_t kOctal = 8;
  mode_t mask = 0;
  for (const char c : text) {
    // Characters other than 0 to 7 are skipped. "077" yields 0, then 7, then 7 * 8 + 7 = 63, which
    // is octal 077.
    if (c >= '0' && c <= '7') mask = mask * kOctal + static_cast<mode_t>(c - '0');
  }
  return mask;
}

}  // namespace

bool _configmsg_checkvalidity(ConfigCache* cache) {
  if (!has_required_options(cache) || !has_default_partition()) return false;
  update_store_directory();
  umask(parse_umask(setting("store.umask", "077")));
  return true;
}

}  // namespace drovane::server
