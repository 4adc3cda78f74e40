/*
 * An open handle is a slot plus the stamp it had at opening, and turns invalid once the object is
 * deleted or the stamp changes.
 */
#pragma once

#include <drovane/counter.h>

#include "base/handle.h"
#include "counter/object_file.h"
#include "counter/slot.h"

struct CounterInstance {
  bool is_valid() const { return !drovane::counter::is_deleted(*object) && slot.stamp() == stamp; }

  const CounterObject* object;
  uint32_t stamp;  // the slot's when the handle was opened
  drovane::counter::Slot slot;
};

namespace drovane::counter {

using InstanceHandle = Handle<CounterInstance, counterinstance_close>;

}  // namespace drovane::counter
