/*
 * Feeds a configuration cache from the server's directory entry. A fetch opens the entry's
 * property set, which may come from a local cache file instead, lists its attributes and passes
 * those with values to the cache's callback under their option names. The driver works from its
 * own copy of the connection parameters. If asked to keep the set, it holds the one from the last
 * successful fetch until a caller takes it, the next fetch starts or the driver is freed.
 */
#include <drovane/config_directory.h>
#include <drovane/config_file.h>
#include <drovane/log.h>

#include <array>
#include <atomic>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "config/handles.h"
#include "config/server_entry.h"

namespace drovane::config {
namespace {

// Every installed server has it, so a cache file without it is not worth starting from.
constexpr const char* kProbeAttribute = "gen.hvmsginstalledlanguages";

struct PsetReadDriver : ConfigReadDriver {
  bool keep;
  PsetParamHandle param;
  std::atomic<PropertySet*> kept = nullptr;  // a daemon may take it while another thread refreshes

  // The exchange leaves null behind, so of two threads that call this at once only one gets the
  // set and has to delete it.
  admin::PropertySetHandle take_kept() { return admin::PropertySetHandle(kept.exchange(nullptr)); }
};

std::string error_text(int code) { return concat("func=psetRealCreate; error=", pset_code_text(code)); }

bool has_value(const PropertySet* set, const char* attribute) {
  return CString(psetGetAttrSingleValue(set, attribute, nullptr)) != nullptr;
}

// A set read from the directory will do even when its local copy could not be saved. One from the
// cache file must also hold the probe attribute, and with any other code a set is refused even if
// it is not null.
bool is_usable(const PropertySet* set, int code) {
  if (!set) return false;
  if (code == PSET_FROM_CACHE) return has_value(set, kProbeAttribute);
  return code == PSET_OK || code == PSET_CACHE_NOT_SAVED;
}

admin::PropertySetHandle open_for_reading(const PsetParam& param) {
  int code = PSET_OK;
  admin::PropertySetHandle set = open_pset(param, code);
  if (!is_usable(set.get(), code)) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configdrv_pset_fetch;error=could not access server's configuration in ldap: %s",
          error_text(code).c_str());
    return nullptr;
  }
  if (code == PSET_CACHE_NOT_SAVED) {
    hvlog(nullptr, HVLOG_WARNING,
          "func=_configdrv_pset_fetch; warning=cannot save configuration to local cache;%s",
          error_text(code).c_str());
  }
  return set;
}

admin::AttributeListHandle list_attributes(const PropertySet* set) {
  constexpr std::array<const char*, 2> kAll = {"", nullptr};
  int code = PSET_OK;
  admin::AttributeListHandle attributes(psetGetAttrList(set, kAll.data(), &code));
  if (!attributes && code != PSET_OK) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configdrv_pset_fetch; error=could not get server's configuration in ldap: %s",
          error_text(code).c_str());
  }
  return attributes;
}

// An entry may hold an option under its own name, which must not hide what the write driver has stored since.
bool is_superseded(const PropertySet* set, std::string_view attribute) {
  // For service.imap.port this is service.imap.hvmsgport, and if that has a value the plain
  // attribute is skipped. A name that already has the prefix comes back unchanged, so it cannot
  // supersede itself.
  const std::string written = attribute_name(attribute);
  return written != attribute && has_value(set, written.c_str());
}

int _configdrv_pset_fetch(ConfigReadDriver* base, ConfigFetchProc proc, void* context) noexcept {
  auto& driver = *static_cast<PsetReadDriver*>(base);
  // Dropped before the entry is opened, so that a failed fetch leaves no earlier set to be taken.
  driver.take_kept().reset();

  admin::PropertySetHandle set = open_for_reading(*driver.param);
  if (!set) return CONFIG_PSET_ERR_OPEN;
  const admin::AttributeListHandle attributes = list_attributes(set.get());
  if (!attributes) return CONFIG_PSET_ERR_LIST;

  for (const PsetAttribute* attribute : until_null(attributes.get())) {
    if (until_null(attribute->values).empty() || is_superseded(set.get(), attribute->name)) continue;
    proc(context, option_name(attribute->name).c_str(), attribute->values);
  }
  if (driver.keep) driver.kept = set.release();
  return 0;
}

void _configdrv_pset_free(ConfigReadDriver* base) noexcept {
  const std::unique_ptr<PsetReadDriver> driver(static_cast<PsetReadDriver*>(base));
  // The atomic holds a bare pointer, which the driver's destructor would not delete.
  driver->take_kept().reset();
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

ConfigReadDriver* config_readdriver_psetinit(int keep, const PsetParam* param) noexcept {
  DROVANE_ASSERT(param);
  if (!param->host) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_readdriver_psetinit; error=need ldaphost information");
    return nullptr;
  }
  if (!param->config_dn) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_readdriver_psetinit; error=need SIE config DN information");
    return nullptr;
  }
  return new (std::nothrow)
      PsetReadDriver{{_configdrv_pset_fetch, _configdrv_pset_free}, keep != 0, copy_param(*param)};
}

// The caller becomes the owner and ends with configdrvr_pset_closepset(). A second call gives null
// until another fetch has kept a set.
PropertySet* configdrvr_pset_getpset(ConfigReadDriver* driver) noexcept {
  return driver ? static_cast<PsetReadDriver*>(driver)->take_kept().release() : nullptr;
}

void configdrvr_pset_closepset(PropertySet* set) noexcept { psetDelete(set); }

ConfigCache* configmsg_newcache_fromfile(const char* path) noexcept {
  CacheHandle cache(config_newcache_fromfile(path, nullptr));
  // Null unless the options name both the directory host and the server's DN; the handle then
  // frees the cache on return.
  const PsetParamHandle param(configmsg_getpsetparam(cache.get()));
  ConfigReadDriver* driver = param ? config_readdriver_psetinit(/*keep=*/0, param.get()) : nullptr;
  if (!driver) return nullptr;
  config_adddriver(cache.get(), nullptr, driver);
  return config_fetch(cache.get()) == 0 ? cache.release() : nullptr;
}
