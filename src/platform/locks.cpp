/*
 * Puts the C++ mutex, condition variable and reader-writer lock behind heap-allocated objects with
 * plain C-style calls. Whoever opens an object owns it until the matching close call.
 */
#include <drovane/platform/runtime.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/reader_writer_lock.h"

struct OvraMutex : std::mutex {};
struct OvraCondVar : std::condition_variable {};
struct OvraReaderLock : drovane::ReaderWriterLock {};

// Null when memory runs out, as with the other two open calls.
OvraMutex* mutex_open() noexcept { return new (std::nothrow) OvraMutex; }
void mutex_hold(OvraMutex* mutex) noexcept { mutex->lock(); }
int mutex_try(OvraMutex* mutex) noexcept { return mutex->try_lock() ? 0 : EBUSY; }
void mutex_release(OvraMutex* mutex) noexcept { mutex->unlock(); }
void mutex_close(OvraMutex* mutex) noexcept { delete mutex; }

OvraCondVar* condvar_open() noexcept { return new (std::nothrow) OvraCondVar; }

// The caller must hold the mutex, and holds it again on return.
void condvar_wait(OvraCondVar* condition, OvraMutex* mutex) noexcept {
  // Adopts the lock that the caller already has; locking here again would deadlock.
  std::unique_lock<std::mutex> held(*mutex, std::adopt_lock);
  condition->wait(held);  // NOLINT(bugprone-spuriously-wake-up-functions): the caller loops
  // Gives up ownership without unlocking. Otherwise the destructor would unlock the mutex that the
  // caller still counts as held.
  held.release();
}

void condvar_signal(OvraCondVar* condition) noexcept { condition->notify_one(); }
void condvar_broadcast(OvraCondVar* condition) noexcept { condition->notify_all(); }
void condvar_close(OvraCondVar* condition) noexcept { delete condition; }

OvraReaderLock* readerlock_open() noexcept { return new (std::nothrow) OvraReaderLock; }
void readerlock_read(OvraReaderLock* lock) noexcept { lock->lock_shared(); }
void readerlock_readrelease(OvraReaderLock* lock) noexcept { lock->unlock_shared(); }
void readerlock_write(OvraReaderLock* lock) noexcept { lock->lock(); }
void readerlock_writerelease(OvraReaderLock* lock) noexcept { lock->unlock(); }
void readerlock_close(OvraReaderLock* lock) noexcept { delete lock; }
