#include <drovane/config_file.h>
#include <drovane/config_write.h>
#include <drovane/log.h>

#include <algorithm>
#include <system_error>

#include "base/assertion.h"
#include "config/file_parser.h"
#include "config/handles.h"
#include "config/write_driver.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace drovane::config {
namespace {

struct FileWriteDriver : ConfigWriteDriver {
  std::string path;
  ErrorText error_text{};
};

void append_quoted(std::string& line, std::string_view value) {
  line += '"';
  for (const char c : value) {
    switch (c) {
      case '"': line += "\\\""; break;
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
  line += '"';
}

std::string format_option(const char* name, const char* const* values) {
  std::string line = concat(name, " = ");
  const char* separator = "";
  for (const std::string_view value : until_null(values)) {
    line += std::exchange(separator, "\n ,");
    if (std::ranges::all_of(value, is_bare_value_byte)) {
      line += value;
    } else {
      append_quoted(line, value);
    }
  }
  return line;
}

int append_option(ConfigCache*, const char* name, const char* const* values, int, void* text) noexcept {
  *static_cast<std::string*>(text) += format_option(name, values) + '\n';
  return 0;
}

std::string describe(const ReplaceFailure& failure) {
  using Step = ReplaceFailure::Step;
  if (failure.step == Step::kCreate) return "unable to open temporary config file for writing";
  if (failure.step == Step::kWrite) return std::generic_category().message(failure.error_number);
  return "error in renaming temporary config file";
}

int _configdrv_file_writefromcache(FileWriteDriver& driver, ConfigCache* cache, char** error) {
  std::string text;
  config_scan_config(cache, append_option, nullptr, &text);
  // A msg.conf that is a link to a file kept elsewhere stays one, and that file gets the options.
  const auto failure = replace_file(driver.path, text, {.through_link = true});
  if (!failure) return 0;
  driver.error_text.report(__func__, describe(*failure), error);
  return CONFIG_WRITE_ERR_REPLACE;
}

int _configdrv_file_setMultiAttr(ConfigWriteDriver* base, const KvList* list, char** error) noexcept {
  auto& driver = *static_cast<FileWriteDriver*>(base);
  const CacheHandle cache(is_file(driver.path) ? config_newcache_fromfile(driver.path.c_str(), nullptr)
                                               : config_newcache());
  if (!cache) {
    driver.error_text.report(__func__, "unable to create config cache", error);
    return CONFIG_WRITE_ERR_LOAD;
  }

  for (const KvEntry* entry : entries_of(list)) {
    // Names are written as they are: a bad one would add options of its own or make the file unreadable.
    const std::string_view name = or_empty(entry->key);
    if (!is_valid_option_name(name)) {
      driver.error_text.report(__func__, concat("illegal option name; option=", printable(name)), error);
      return CONFIG_WRITE_ERR_REPLACE;
    }
    config_set_values(cache.get(), entry->key, entry->values, 0, 0);
  }
  return _configdrv_file_writefromcache(driver, cache.get(), error);
}

int _configdrv_file_setAttr(ConfigWriteDriver* driver, const KvEntry* entry, char** error) noexcept {
  DROVANE_ASSERT(entry);
  const KvListHandle list(kvCreateList(kvCreateEntry2(entry->key, entry->values)));
  return _configdrv_file_setMultiAttr(driver, list.get(), error);
}

int _configdrv_file_setSingleValueAttr(ConfigWriteDriver* driver, const char* name, const char* value,
                                       char** error) noexcept {
  const KvListHandle list(kvCreateList(kvCreateEntry(name, value)));
  return _configdrv_file_setMultiAttr(driver, list.get(), error);
}

void _configdrv_file_free(ConfigWriteDriver* driver) noexcept {
  delete static_cast<FileWriteDriver*>(driver);
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

ConfigWriteDriver* config_writedriver_fileinit(const char* path) noexcept {
  if (is_null_or_empty(path)) {
    hvlog(nullptr, HVLOG_ERROR, "func=config_writedriver_fileinit; error=need config file path");
    return nullptr;
  }
  return new (std::nothrow) FileWriteDriver{{_configdrv_file_setSingleValueAttr, _configdrv_file_setAttr,
                                             _configdrv_file_setMultiAttr, _configdrv_file_free},
                                            path};
}

int configwritedrvr_file_setkey(const char* path, const char* name, const char* value) noexcept {
  const WriteDriverHandle driver(config_writedriver_fileinit(path));
  return driver ? driver->setSingleValueAttr(driver.get(), name, value, nullptr) : CONFIG_WRITE_ERR_LOAD;
}

char* configwritedrv_file_converttoline(const char* name, const char* const* values, int newline) noexcept {
  DROVANE_ASSERT(name);
  return copy_string(format_option(name, values) + (newline ? "\n" : "")).release();
}
