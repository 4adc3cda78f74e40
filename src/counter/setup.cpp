#include <drovane/config_file.h>
#include <drovane/counter_setup.h>
#include <drovane/log.h>
#include <prio.h>

#include <array>
#include <vector>

#include "base/assertion.h"
#include "base/text.h"
#include "config/handles.h"
#include "config/settings.h"
#include "counter/counter_file.h"
#include "counter/object.h"
#include "counter/registry.h"
#include "platform/files.h"

namespace drovane::counter {
namespace {

constexpr int kLogFlags = HVLOG_STATS | HVLOG_ERROR;
constexpr int kDirectoryMode = 07777;
constexpr std::array metalist = {"type", "size", "scale"};

std::optional<std::string> counter_directory() {
  const char* configured = config::fixed_setting("local.instance.counter.path");
  const auto parent = configured ? configured : config::setting("local.instancedir");
  if (!parent) return std::nullopt;
  return concat(*parent, parent->ends_with('/') ? "" : "/", "counter");
}

std::string metadata_path() { return concat(config::setting("local.installeddir", ""), "/counter.meta"); }

struct Attributes {
  bool are_valid() const { return type != COUNTER_TYPE_INVALID && size > 0; }

  int type = COUNTER_TYPE_INVALID;
  int size = 0;
};

// None for a counter without any.
std::optional<Attributes> read_attributes(ConfigCache* metadata, const char* object_name,
                                          const char* counter_name) {
  const CStringArray pairs(countermsg_getinfo(metadata, object_name, counter_name));
  if (!pairs) return std::nullopt;
  Attributes attributes;
  for (char** pair = pairs.get(); *pair; pair += 2) {
    const std::string_view name = pair[0];
    if (name == "type") attributes.type = counterlib_gettypebyname(pair[1]);
    if (name == "size") attributes.size = parse_leading_int(pair[1]).value_or(0);
  }
  return attributes;
}

// Finishes `header`, or at least releases it.
int define_counters(CounterObjectHeader* header, CounterRegistry* registry, ConfigCache* metadata,
                    const char* object_name, std::span<char*> counter_names) {
  bool any_attributes = false;
  for (const char* name : counter_names) {
    const auto attributes = read_attributes(metadata, object_name, name);
    if (attributes) any_attributes = true;
    if (!attributes || !attributes->are_valid()) continue;
    if (const int code =
            counterobjectcreate_addcounter(&header, name, attributes->type, attributes->size, name)) {
      hvlog(nullptr, kLogFlags, "_countermsg_createit: counterobjectcreate_addcounter (%s, %s) return %d",
            object_name, name, code);
      return code;
    }
  }
  return counterobjectcreate_done(header, any_attributes ? registry : nullptr);
}

}  // namespace
}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

CounterObject* countermsg_create(const char* object_name, int slot_count, int max_name_length,
                                 const char* instance_name, CounterInstance** instance,
                                 int* created) noexcept {
  const CString registry(countermsg_getregistry());
  if (!registry) return nullptr;
  // An installation without counters has no metadata file, and the loader would log that as an error.
  const config::CacheHandle metadata(path_exists(metadata_path()) ? countermsg_dbopen() : nullptr);
  return countermsg_create_instance(object_name, slot_count, max_name_length, instance_name, instance,
                                    created, metadata.get(), registry.get());
}

CounterObject* countermsg_create_instance(const char* object_name, int slot_count, int max_name_length,
                                          const char* instance_name, CounterInstance** instance, int* created,
                                          ConfigCache* metadata, const char* registry) noexcept {
  DROVANE_ASSERT(registry);
  const RegistryHandle opened_registry = open_registry(registry, COUNTERREG_CREATE);
  if (!opened_registry) {
    hvlog(nullptr, kLogFlags, "countermsg_create: counterreg_open(%s) return %d\n", registry,
          COUNTER_ERR_MAPPING);
    return nullptr;
  }

  CounterObject* opened = nullptr;
  const int open_code = counterobject_open(opened_registry.get(), object_name, 0, &opened);
  if (open_code == COUNTER_ERR_NOT_FOUND && metadata) {
    const int code = _countermsg_createit(opened_registry.get(), object_name, slot_count, max_name_length,
                                          &opened, metadata);
    if (code != 0) {
      hvlog(nullptr, kLogFlags, "countermsg_create: _countermsg_createit (%s, %s) return %d\n", registry,
            object_name, code);
    }
  } else if (open_code != 0 && open_code != COUNTER_ERR_NOT_FOUND) {
    hvlog(nullptr, kLogFlags, "countermsg_create: counterobject_open(%s, %s) return %d\n", registry,
          object_name, open_code);
  }
  ObjectHandle object(opened);
  if (!object) return nullptr;

  if (instance && !is_null_or_empty(instance_name)) {
    if (const int code = counterinstance_open(object.get(), instance_name, false, instance)) {
      hvlog(nullptr, kLogFlags, "countermsg_create: createinstance_open(%s, %s, %s) return %d\n", registry,
            object_name, instance_name, code);
      return nullptr;
    }
  }
  report(created, open_code == COUNTER_ERR_NOT_FOUND);
  return object.release();
}

int _countermsg_createit(CounterRegistry* registry, const char* object_name, int slot_count,
                         int max_name_length, CounterObject** object, ConfigCache* metadata) noexcept {
  const CStringArray counter_names(_countermsg_getcounterlist(metadata, object_name));
  if (!counter_names) {
    hvlog(nullptr, kLogFlags, "_countermsg_createit: cannot get counter list");
    return COUNTER_ERR_MAPPING;
  }

  CounterObjectHeader* header = nullptr;
  if (const int code =
          counterobjectcreate_begin(object_name, slot_count, max_name_length, "counterid", &header)) {
    hvlog(nullptr, kLogFlags, "_countermsg_createit: counterobjectcreate_begin (%s) return %d", object_name,
          code);
    return code;
  }
  const int code = define_counters(header, registry, metadata, object_name, until_null(counter_names.get()));
  return code == 0 && object ? counterobject_open(registry, object_name, 0, object) : code;
}

char* countermsg_getregistry() noexcept {
  const auto directory = counter_directory();
  return directory ? countermsg_get_registry(directory->c_str(), false) : nullptr;
}

char* countermsg_get_registry(const char* directory, int create) noexcept {
  if (!directory) return nullptr;
  // Its result is no guide: the directory may exist already, or another process may just have made it.
  if (create) PR_MkDir(directory, kDirectoryMode);
  return path_exists(directory) ? copy_string(concat(directory, "/counter")).release() : nullptr;
}

void countermsg_free_registry(char* path) noexcept { std::free(path); }

ConfigCache* countermsg_open_config(const char* path) noexcept {
  return config_newcache_fromfile(path, nullptr);
}

ConfigCache* countermsg_dbopen() noexcept { return countermsg_open_config(metadata_path().c_str()); }

void countermsg_dbclose(ConfigCache* metadata) noexcept { config_freecache(metadata); }

char** countermsg_getinfo(ConfigCache* metadata, const char* object_name, const char* counter_name) noexcept {
  DROVANE_ASSERT(object_name);
  const std::string owner =
      is_null_or_empty(counter_name) ? object_name : concat(object_name, ".", counter_name);
  std::vector<std::string> pairs;
  for (const char* attribute : metalist) {
    const CString value(config_get_stringcopy(metadata, concat(owner, ".", attribute).c_str(), nullptr));
    if (value) pairs.insert(pairs.end(), {attribute, value.get()});
  }
  return pairs.empty() ? nullptr : copy_string_array(pairs).release();
}

char** _countermsg_getcounterlist(ConfigCache* metadata, const char* object_name) noexcept {
  DROVANE_ASSERT(object_name);
  int count = 0;
  char** names = nullptr;
  config_get_child(metadata, concat(object_name, ".").c_str(), true, &count, &names);
  return names;
}
