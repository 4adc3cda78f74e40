#pragma once

#include <drovane/counter.h>

#include <string>
#include <string_view>

#include "base/handle.h"

namespace drovane::counter {

// Like counterobject_close(), but a deleted object is unmapped too.
void release_object(CounterObject* object);
using ObjectHandle = Handle<CounterObject, release_object>;

std::string object_path(std::string_view registry_path, std::string_view object_name);

}  // namespace drovane::counter
