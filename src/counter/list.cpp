/*
 * Resolves triples of object, instance and counter names into pointers once, so that later reads
 * need no search by name. Creation opens objects and instances through two maps of handles, which
 * lets triples with the same names share them. Reading walks the resolved pairs and hands each
 * value to the callback. The pairs own nothing: the handles in the maps keep their pointers alive.
 */
#include <drovane/counter.h>

#include <map>
#include <string>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "counter/instance.h"
#include "counter/object.h"

using namespace drovane;
using namespace drovane::counter;

struct CounterList {
 public:
  // Both null for a counter that was not found.
  struct Pair {
    const CounterInstance* instance = nullptr;
    const CounterDef* definition = nullptr;
  };

  CounterList(const CounterRegistry& registry, std::span<const char* const> names) {
    // Names left over after the last full triple are ignored: seven names give two pairs.
    for (; names.size() >= kNamesPerCounter; names = names.subspan(kNamesPerCounter)) {
      pairs_.push_back(resolve(open_object(registry, names[0]), names[1], names[2]));
    }
  }

  const std::vector<Pair>& pairs() const { return pairs_; }

 private:
  static constexpr size_t kNamesPerCounter = 3;

  CounterObject* open_object(const CounterRegistry& registry, const char* name) {
    ObjectHandle& handle = objects_[name];
    CounterObject* opened = nullptr;
    if (!handle && counterobject_open(&registry, name, 0, &opened) == 0) handle.reset(opened);
    return handle.get();
  }

  CounterInstance* open_instance(CounterObject* object, const char* name) {
    // The object is part of the key because two objects may have instances of the same name.
    InstanceHandle& handle = instances_[{object, name}];
    CounterInstance* opened = nullptr;
    // Opened with open_only set, so that looking up a missing instance does not claim a slot for
    // it.
    if (!handle && counterinstance_open(object, name, true, &opened) == 0) handle.reset(opened);
    return handle.get();
  }

  Pair resolve(CounterObject* object, const char* instance_name, const char* counter_name) {
    const CounterInstance* instance = open_instance(object, instance_name);
    CounterDef* definition = nullptr;
    if (instance) counterobject_getcounterinfo(object, counter_name, &definition, nullptr, nullptr, nullptr);
    return definition ? Pair{instance, definition} : Pair{};
  }

  // Must stay above instances_: members are destroyed in reverse order, so the instances go before
  // the objects they point to.
  std::map<std::string, ObjectHandle> objects_;
  std::map<std::pair<CounterObject*, std::string>, InstanceHandle> instances_;
  std::vector<Pair> pairs_;
};

int counter_counterlist_create(const CounterRegistry* registry, const char* const* names,
                               CounterList** list) noexcept {
  DROVANE_ASSERT(list);
  *list = registry ? std::make_unique<CounterList>(*registry, until_null(names)).release() : nullptr;
  return *list ? 0 : COUNTER_ERR_NO_REGISTRY;
}

int counter_counterlist_free(CounterList* list) noexcept {
  const std::unique_ptr<CounterList> owned(list);
  return 0;
}

int counter_getinlist(const CounterList* list, void* argument, CounterListProc proc) noexcept {
  if (!list || !proc) return 0;
  int calls = 0;
  for (const auto& [instance, definition] : list->pairs()) {
    // The first unresolved counter ends the walk: if the third of five is missing, at most two
    // calls are made.
    if (!instance) break;
    const ValueFormat format(definition);
    char* value = instance->slot.value_at(format.offset, format.size);
    if (!value) break;
    proc(argument, format.type, value, static_cast<int>(format.size));
    ++calls;
  }
  return calls;
}
