#include <drovane/config_file.h>
#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <fcntl.h>

#include <string>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "config/file_parser.h"
#include "config/handles.h"
#include "platform/files.h"

namespace drovane::config {
namespace {

struct FileReadDriver : ConfigReadDriver {
  std::string path;
};

int _configdrv_file_fetch(ConfigReadDriver* driver, ConfigFetchProc proc, void* context) noexcept {
  const char* path = static_cast<FileReadDriver*>(driver)->path.c_str();
  const UniqueFd file = open_for_reading(path);
  if (!file) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configdrv_file_fetch; error=unable to open config file; file=%s; syserror=%m", path);
    return CONFIG_FILE_ERR_READ;
  }
  // A mapping would raise SIGBUS when an editor truncates the file while it is being parsed.
  const std::optional<std::string> text = read_to_end(file.get());
  if (!text) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configdrv_file_fetch; error=unable to map config file; file=%s; syserr=%m", path);
    return CONFIG_FILE_ERR_MAP;
  }

  for (FileParser parser(*text); !parser.at_end();) {
    KvEntryHandle entry;
    if (!parser._configdrv_file_readoption(entry)) return CONFIG_FILE_ERR_READ;
    if (entry) proc(context, entry->key, entry->values);
  }
  return 0;
}

void _configdrv_file_free(ConfigReadDriver* driver) noexcept { delete static_cast<FileReadDriver*>(driver); }

struct KeySearch {
  std::string_view name;
  CString value;
};

int remember_match(void* context, const char* name, const char* const* values) noexcept {
  auto& search = *static_cast<KeySearch*>(context);
  if (search.name == name) search.value = copy_string(values[0]);
  return 0;
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

ConfigReadDriver* config_readdriver_fileinit(const char* path) noexcept {
  if (is_null_or_empty(path)) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_readdriver_fileinit; error=need config file path");
    return nullptr;
  }
  if (!is_file(path)) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_readdriver_fileinit; filename=%s; error=file doesn't exist",
          path);
    return nullptr;
  }
  return new (std::nothrow) FileReadDriver{{_configdrv_file_fetch, _configdrv_file_free}, path};
}

ConfigCache* config_newcache_fromfile(const char* path, const char* pattern) noexcept {
  CacheHandle cache(config_newcache());
  if (!cache) return nullptr;
  ConfigReadDriver* driver = config_readdriver_fileinit(path);
  if (!driver) return nullptr;
  config_adddriver(cache.get(), pattern, driver);
  return config_fetch(cache.get()) == 0 ? cache.release() : nullptr;
}

int configdrvr_file_getkey(const char* path, const char* name, char** value) noexcept {
  DROVANE_ASSERT(name && value);
  const ReadDriverHandle driver(config_readdriver_fileinit(path));
  if (!driver) return CONFIG_GETKEY_ERR_NO_FILE;
  KeySearch search{name, nullptr};
  if (driver->fetch(driver.get(), remember_match, &search) != 0) return CONFIG_GETKEY_ERR_FETCH;
  *value = search.value.release();
  return 0;
}
