#include "counter/registry.h"

#include <algorithm>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "counter/counter_file.h"
#include "counter/layout.h"
#include "counter/shared_word.h"

namespace drovane::counter {
namespace {

using namespace registry_field;

uint32_t list_offset(std::string_view path) { return static_cast<uint32_t>(kPath + path.size() + 1); }

struct List {
  std::vector<std::string_view> names;  // in the file
  size_t end;
};

// A mapping of at least kRegistrySize bytes, none of which are trusted.
class RegistryFile {
 public:
  explicit RegistryFile(const CounterRegistry& map) : bytes_(map.base, kRegistrySize) {}

  Word word(size_t offset) const { return Word(bytes_.data() + offset); }
  bool deleted() const { return word(kCreated).load() == 0; }
  std::optional<std::string_view> path() const { return string_at(bytes_, kPath); }
  bool belongs_at(std::string_view location) const { return !deleted() && path() == location; }

  // The rest need the SetupLock.

  void initialise(std::string_view location) {
    word(kCreated).store(0);
    std::ranges::fill(bytes_, '\0');
    std::ranges::copy(location, bytes_.begin() + kPath);
    const uint32_t now = current_time();
    word(kCapacity).store(kRegistrySize);
    word(kListOffset).store(list_offset(location));
    word(kListEnd).store(list_offset(location));
    word(kModified).store(now);
    // Last, since it tells the other processes that the file is ready.
    word(kCreated).store(now);
  }

  // None when it is damaged.
  std::optional<List> list() const {
    List list{{}, word(kListEnd).load()};
    size_t offset = word(kListOffset).load();
    const auto location = path();
    if (!location || offset != list_offset(*location)) return std::nullopt;
    if (offset > list.end || list.end >= kRegistrySize) return std::nullopt;
    while (offset < list.end) {
      const auto name = string_at(bytes_.first(list.end), offset);
      if (!name) return std::nullopt;
      list.names.push_back(*name);
      offset += name->size() + 1;
    }
    if (list.names.size() != word(kNameCount).load()) return std::nullopt;
    return list;
  }

  int add(std::string_view name) {
    const auto listed = list();
    // An empty name would read as the end of the list, and hide every name after it.
    if (!listed || name.empty()) return COUNTER_ERR_MAPPING;
    if (std::ranges::find(listed->names, name) != listed->names.end()) return 0;
    if (name.size() + 1 >= kRegistrySize - listed->end) return COUNTER_ERR_FULL;

    // The name's terminator, and the empty string that ends the list.
    std::fill_n(std::ranges::copy(name, bytes_.data() + listed->end).out, 2, '\0');
    note_change(listed->names.size() + 1, listed->end + name.size() + 1);
    return 0;
  }

  int remove(std::string_view name) {
    const auto listed = list();
    if (!listed) return COUNTER_ERR_MAPPING;
    const auto found = std::ranges::find(listed->names, name);
    if (found == listed->names.end()) return 0;

    char* const gap = const_cast<char*>(found->data());
    char* const end = bytes_.data() + listed->end;
    std::fill(std::copy(gap + name.size() + 1, end, gap), end, '\0');
    note_change(listed->names.size() - 1, listed->end - name.size() - 1);
    return 0;
  }

 private:
  void note_change(size_t name_count, size_t list_end) {
    word(kNameCount).store(static_cast<uint32_t>(name_count));
    word(kListEnd).store(static_cast<uint32_t>(list_end));
    word(kModified).store(current_time());
  }

  std::span<char> bytes_;
};

MappedFile map_registry(const char* path, int mode) {
  if (mode != COUNTERREG_CREATE) {
    MappedFile map = map_existing(path);
    return map && map->length >= kRegistrySize ? std::move(map) : nullptr;
  }

  MappedFile map = map_created(path, kRegistrySize);
  if (!map) return nullptr;
  RegistryFile file(*map);
  if (!file.belongs_at(path)) {
    const SetupLock lock(path);
    if (file.belongs_at(path)) return map;
    // Whoever holds the lock may be making the registry, and others may be listing objects in it.
    if (!lock.held()) return nullptr;
    file.initialise(path);
  }
  return map;
}

}  // namespace

RegistryHandle open_registry(const char* path, int mode) {
  MappedFile map = path ? map_registry(path, mode) : nullptr;
  if (map) RegistryFile(*map).word(kOpenCount).add(1);
  return RegistryHandle(map.release());
}

void release_registry(CounterRegistry* registry) {
  if (counterreg_close(registry) != 0) map_free(registry);
}

std::optional<std::string> stored_path(const CounterRegistry& registry) {
  const auto path = RegistryFile(registry).path();
  return path ? std::optional<std::string>(*path) : std::nullopt;
}

}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

int counterreg_open(const char* path, int mode, CounterRegistry** registry) noexcept {
  DROVANE_ASSERT(registry);
  *registry = open_registry(path, mode).release();
  return *registry ? 0 : COUNTER_ERR_MAPPING;
}

int counterreg_close(CounterRegistry* registry) noexcept {
  if (!registry || RegistryFile(*registry).deleted()) return COUNTER_ERR_DELETED;
  RegistryFile(*registry).word(kOpenCount).count_down();
  map_free(registry);
  return 0;
}

int counterreg_delete(const char* path) noexcept {
  if (path) mark_deleted(path, kCreated);
  return 0;
}

int counterreg_getinfo(const CounterRegistry* registry, const char** path, int* count, char*** names,
                       int* open_count, time_t* created, time_t* modified) noexcept {
  if (!registry) return COUNTER_ERR_DELETED;
  const RegistryFile file(*registry);
  if (file.deleted()) return COUNTER_ERR_DELETED;
  const auto location = file.path();
  if (!location) return COUNTER_ERR_MAPPING;

  const SetupLock lock(std::string(*location).c_str());
  const auto list = file.list();
  if (!list) return COUNTER_ERR_MAPPING;
  report(path, location->data());
  report(count, list->names.size());
  if (names) *names = copy_string_array(list->names).release();
  report(open_count, file.word(kOpenCount).load());
  report(created, file.word(kCreated).load());
  report(modified, file.word(kModified).load());
  return 0;
}

int _counterreg_addentry(CounterRegistry* registry, const char* path, const char* object_name) noexcept {
  DROVANE_ASSERT(object_name);
  const RegistryHandle opened = registry ? nullptr : open_registry(path, COUNTERREG_CREATE);
  if (!registry) registry = opened.get();
  const auto location = registry ? stored_path(*registry) : std::nullopt;
  if (!location) return COUNTER_ERR_MAPPING;

  const SetupLock lock(location->c_str());
  if (!lock.held()) return COUNTER_ERR_MAPPING;
  return RegistryFile(*registry).add(object_name);
}

int _counterreg_removeentry(const char* path, const char* object_name) noexcept {
  DROVANE_ASSERT(object_name);
  const RegistryHandle registry = open_registry(path, COUNTERREG_CREATE);
  if (!registry) return COUNTER_ERR_MAPPING;

  const SetupLock lock(path);
  if (!lock.held()) return COUNTER_ERR_MAPPING;
  RegistryFile file(*registry);
  const int result = file.remove(object_name);
  return file.deleted() ? COUNTER_ERR_DELETED : result;
}
