#pragma once

namespace drovane::lock {

// lock_blocking(), but a lock manager that cannot be opened fails the call, with errno set, instead of ending
// the process. For the logger, which must never end its caller.
int lock_blocking_or_fail(int fd);

}  // namespace drovane::lock
