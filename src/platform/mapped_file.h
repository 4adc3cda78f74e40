#pragma once

#include <drovane/platform/support.h>

#include "base/handle.h"

namespace drovane {

using MappedFile = Handle<FileMap, map_free>;

// Like map_open(), but the file stays open until map_free(), for locks on its bytes.
FileMap* map_open_keeping_descriptor(const char* path, off_t length, int flags);

constexpr int kNoDescriptorKept = -1;
constexpr int kKeptDescriptorLost = -2;

// The descriptor that map_open_keeping_descriptor() kept for `map`, or kNoDescriptorKept for a mapping made
// otherwise. In a forked child it is the child's own open file, or kKeptDescriptorLost when the child may
// not open the file (another user, say): it shares no lock with anybody then.
int kept_descriptor(const FileMap* map);

}  // namespace drovane
