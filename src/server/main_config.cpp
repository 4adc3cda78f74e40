// Loading, refreshing and releasing the server configuration.
#include "server/main_config.h"

#include <drovane/config_directory.h>
#include <drovane/config_file.h>
#include <drovane/log.h>
#include <drovane/platform/language.h>
#include <drovane/server_config.h>

#include <array>
#include <ctime>
#include <mutex>

#include "base/immortal.h"
#include "config/server_entry.h"
#include "config/settings.h"
#include "server/admin_sync.h"
#include "server/locations.h"
#include "server/metadata.h"
#include "server/validity.h"

MainConfig mainconfig = {};

namespace drovane::server {
namespace {

struct StartupState {
  // Guards the coming and going of mainconfig.lock, which cannot guard that itself. Recursive, since a
  // refresh callback may call configmsg_init(), or exit() and with it configmsg_free().
  std::recursive_mutex mutex;
  bool onetimeinited = false;
  CString serveruid;
  CString servergid;
};

StartupState& state() { return immortal<StartupState>(); }

using WriteLock = Handle<OvraReaderLock, readerlock_writerelease>;

WriteLock lock_mainconfig() {
  readerlock_write(mainconfig.lock);
  return WriteLock(mainconfig.lock);
}

int load_file(const std::optional<std::string>& path) {
  if (!path) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=configmsg_init; error=cannot find config file; file=%s; msg=make sure you set CONFIGROOT "
          "environment variable to the directory containing config file",
          kConfigFileName);
    return CONFIGMSG_ERR_NOT_FOUND;
  }
  mainconfig.path = copy_string(*path).release();
  mainconfig.cache = config_newcache_fromfile(mainconfig.path, nullptr);
  if (!mainconfig.cache) return CONFIGMSG_ERR_FILE;

  state().serveruid.reset(config_get_stringcopy(mainconfig.cache, "local.serveruid", nullptr));
  state().servergid.reset(config_get_stringcopy(mainconfig.cache, "local.servergid", nullptr));
  config_setdefaultcache(mainconfig.cache);
  return 0;
}

void set_up_process_once() {
  if (std::exchange(state().onetimeinited, true)) return;
  std::atexit(configmsg_free);
  const std::string server_root = config::setting("local.serverroot", ".");
  ADMUTIL_InitSimple(server_root.c_str(), nullptr);
  const TqlOptions options{.allow_8bit_headers =
                               config::switch_setting("local.rfc822header.allow8bit", false)};
  if (TQL_Initialize(server_root.c_str(), &options) < 0) {
    std::fputs("Warning: NLS libraries are missing.\n", stderr);
  }
}

int load_directory_entry(bool keep_pset) {
  _configmsg_updateldapinfo(mainconfig.cache, mainconfig.path);
  const config::PsetParamHandle param(configmsg_getpsetparam(mainconfig.cache));
  if (!param) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=configmsg_init; error=either local.ldaphost or local.ldapsiedn is not specified in "
          "configuration, cannot find server's configuration in LDAP");
    return CONFIGMSG_ERR_NO_DIRECTORY;
  }
  mainconfig.pset_driver = config_readdriver_psetinit(keep_pset, param.get());
  if (!mainconfig.pset_driver) return CONFIGMSG_ERR_DIRECTORY;
  config_adddriver(mainconfig.cache, nullptr, mainconfig.pset_driver);
  return config_fetch(mainconfig.cache) == 0 ? 0 : CONFIGMSG_ERR_DIRECTORY;
}

int load_metadata(bool all_attributes) {
  mainconfig.metacache = _configmsg_fetchmetadata(all_attributes).release();
  if (!mainconfig.metacache) return CONFIGMSG_ERR_METADATA;
  apply_metadata_flags(mainconfig.metacache, mainconfig.cache);
  return 0;
}

void record_fetch_time() {
  const std::string now = std::to_string(std::time(nullptr));
  const std::array<const char*, 2> values = {now.c_str(), nullptr};
  config_set_values(mainconfig.cache, "local.lastconfigfetch", values.data(), CONFIG_FLAG_NOTREFRESHABLE,
                    CONFIG_FLAG_NOTREFRESHABLE);
}

int load(const std::optional<std::string>& path, int flags) {
  const WriteLock lock = lock_mainconfig();
  const bool checked = !(flags & CONFIGMSG_NOCHECK);
  const bool all_metadata = flags & CONFIGMSG_ALLMETA;

  if (const int error = load_file(path)) return error;
  set_up_process_once();
  if (!(flags & CONFIGMSG_NOLDAP)) {
    if (const int error = load_directory_entry(flags & CONFIGMSG_KEEPPSET)) return error;
  }
  if (checked || all_metadata) {
    if (const int error = load_metadata(all_metadata)) return error;
  }
  if (checked) {
    if (!_configmsg_checkvalidity(mainconfig.cache)) return CONFIGMSG_ERR_INVALID;
    config_setoption(mainconfig.cache, 0, CONFIG_CACHE_CHECK);
  }
  mainconfig.flags = flags;
  record_fetch_time();
  return 0;
}

int reload() {
  const WriteLock lock = lock_mainconfig();
  if (const int error = config_refresh(mainconfig.cache)) return error;
  if (!(mainconfig.flags & CONFIGMSG_NOCHECK) && !_configmsg_checkvalidity(mainconfig.cache)) {
    hvlog(
        nullptr, HVLOG_CRITICAL,
        "func=configmsg_refresh; error=serious error. Refreshed configuration is not acceptable. Please see "
        "error in the logfile and fix faulty configuration and then restart server.");
    return CONFIGMSG_REFRESH_ERR_INVALID;
  }
  record_fetch_time();
  return 0;
}

void unload() {
  // After exit() in a refresh callback this thread has the lock already; glibc sees that and does not wait.
  const WriteLock lock = lock_mainconfig();
  config_setdefaultcache(nullptr);
  mainconfig.pset_driver = nullptr;
  config_freecache(std::exchange(mainconfig.cache, nullptr));
  config_freecache(std::exchange(mainconfig.metacache, nullptr));
  std::free(std::exchange(mainconfig.path, nullptr));
  std::free(std::exchange(configmsg_storedir, nullptr));
  state().serveruid.reset();
  state().servergid.reset();
}

}  // namespace

int start_up(const std::string& roots_file, const char* path, int flags) {
  const std::lock_guard guard(state().mutex);
  if (mainconfig.lock) {
    hvlog(nullptr, HVLOG_CRITICAL,
          "func=config_init; error=called more than once without config_free in between");
    return CONFIGMSG_ERR_LOADED;
  }
  mainconfig.lock = readerlock_open();
  if (!mainconfig.lock) {
    hvlog(nullptr, HVLOG_ERROR, "func=configmsg_initerror=cannot create lock");
    return CONFIGMSG_ERR_LOCK;
  }
  const int result = load(path ? path : locate_config_file(roots_file, nullptr), flags);
  if (result != 0) configmsg_free();
  return result;
}

std::optional<config::FileOwner> owner_at_startup() {
  return config::find_owner(state().serveruid.get(), state().servergid.get());
}

}  // namespace drovane::server

using namespace drovane::server;

int configmsg_init(const char* path, int flags) noexcept { return start_up(kRootsFile, path, flags); }

int configmsg_init_default() noexcept {
  static const int result = configmsg_init(nullptr, CONFIGMSG_KEEPPSET);
  return result;
}

int configmsg_refresh() noexcept {
  const std::lock_guard guard(state().mutex);
  if (!mainconfig.cache) return 0;
  hvlog(nullptr, HVLOG_INFORMATION, "func=configmsg_refresh; msg=operation is started");
  const int result = reload();
  hvlog(nullptr, HVLOG_INFORMATION, "func=configmsg_refresh; msg=operation completed; error=%d", result);
  return result;
}

void configmsg_free() noexcept {
  const std::lock_guard guard(state().mutex);
  if (!mainconfig.lock) return;
  unload();
  readerlock_close(std::exchange(mainconfig.lock, nullptr));
}

ConfigCache* configmsg_get_configcache() noexcept { return mainconfig.cache; }

ConfigCache* configmsg_get_metacache() noexcept { return mainconfig.metacache; }

PropertySet* configmsg_get_pset() noexcept { return configdrvr_pset_getpset(mainconfig.pset_driver); }
