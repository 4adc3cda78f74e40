#pragma once

#include <drovane/platform/support.h>

#include "base/handle.h"

namespace drovane {

using MappedFile = Handle<FileMap, map_free>;

}  // namespace drovane
