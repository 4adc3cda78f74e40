#pragma once

#include <drovane/platform/support.h>

#include <memory>

#include "base/handle.h"
#include "platform/kill_safe_lock.h"

namespace drovane {

using MappedFile = Handle<FileMap, map_free>;

// Like map_open(), but the file stays open until map_free(), as a LockSpace for locks on its bytes.
FileMap* map_open_with_lock_space(const char* path, off_t length, int flags);

// The space that map_open_with_lock_space() made for `map`, or null for a mapping made otherwise. A forked
// child that may not open the file again (another user, say) takes no lock in it.
std::shared_ptr<LockSpace> lock_space_of(const FileMap* map);

}  // namespace drovane
