#pragma once

#include <drovane/platform/support.h>

#include "base/handle.h"

namespace drovane {

using MappedFile = Handle<FileMap, map_free>;

// Like map_open(), but the file stays open until map_free(), for locks on its bytes.
FileMap* map_open_keeping_descriptor(const char* path, off_t length, int flags);

// The descriptor that map_open_keeping_descriptor() kept for `map`, or -1: a mapping made otherwise has none.
int kept_descriptor(const FileMap* map);

}  // namespace drovane
