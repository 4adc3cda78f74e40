/* The portability runtime: locks, identities, thread-local slots, dynamic loading, files and time.
 * Any thread may call any of it at any time. */
#ifndef DROVANE_PLATFORM_RUNTIME_H
#define DROVANE_PLATFORM_RUNTIME_H

#include <drovane/api.h>
#include <sys/types.h>
#include <time.h>

DROVANE_BEGIN_DECLS

/* Locks are local to the process and not recursive. Each *_open() gives NULL when memory runs out, and
 * each *_close() accepts NULL. */
typedef struct OvraMutex OvraMutex;
typedef struct OvraCondVar OvraCondVar;
typedef struct OvraReaderLock OvraReaderLock;

DROVANE_API OvraMutex *mutex_open(void) DROVANE_NOEXCEPT;
DROVANE_API void mutex_hold(OvraMutex *mutex) DROVANE_NOEXCEPT;
/* 0 when the mutex was acquired, EBUSY when it is held. */
DROVANE_API int mutex_try(OvraMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API void mutex_release(OvraMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API void mutex_close(OvraMutex *mutex) DROVANE_NOEXCEPT;

DROVANE_API OvraCondVar *condvar_open(void) DROVANE_NOEXCEPT;
/* Releases the held `mutex` while it waits. It may wake without a signal: test the condition in a loop. */
DROVANE_API void condvar_wait(OvraCondVar *condition, OvraMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API void condvar_signal(OvraCondVar *condition) DROVANE_NOEXCEPT;
DROVANE_API void condvar_broadcast(OvraCondVar *condition) DROVANE_NOEXCEPT;
DROVANE_API void condvar_close(OvraCondVar *condition) DROVANE_NOEXCEPT;

/* A waiting writer goes before new readers, so a reader must not take the lock a second time. */
DROVANE_API OvraReaderLock *readerlock_open(void) DROVANE_NOEXCEPT;
DROVANE_API void readerlock_read(OvraReaderLock *lock) DROVANE_NOEXCEPT;
DROVANE_API void readerlock_readrelease(OvraReaderLock *lock) DROVANE_NOEXCEPT;
DROVANE_API void readerlock_write(OvraReaderLock *lock) DROVANE_NOEXCEPT;
DROVANE_API void readerlock_writerelease(OvraReaderLock *lock) DROVANE_NOEXCEPT;
DROVANE_API void readerlock_close(OvraReaderLock *lock) DROVANE_NOEXCEPT;

DROVANE_API unsigned long process_id(void) DROVANE_NOEXCEPT;

/* Unique among the running threads of all processes of the machine. */
DROVANE_API unsigned long thread_id(void) DROVANE_NOEXCEPT;

/* A slot that holds one value per thread, NULL at first. */
typedef struct OvraThreadSlot OvraThreadSlot;

/* `cleanup`, unless NULL, receives a thread's non-NULL value when the thread ends. The slot lasts as long
 * as the process. NULL when no slot is left. */
DROVANE_API OvraThreadSlot *tls_open(void (*cleanup)(void *value)) DROVANE_NOEXCEPT;
DROVANE_API void tls_set(OvraThreadSlot *slot, void *value) DROVANE_NOEXCEPT;
DROVANE_API void *tls_get(OvraThreadSlot *slot) DROVANE_NOEXCEPT;

/* Loads a shared object with all of its symbols resolved. NULL with errno set on failure; ELIBBAD when the
 * file can be read but not loaded. */
DROVANE_API void *dynamic_load(const char *path) DROVANE_NOEXCEPT;
/* NULL when the library has no such symbol. */
DROVANE_API void *dynamic_function(void *library, const char *name) DROVANE_NOEXCEPT;
DROVANE_API void dynamic_unload(void *library) DROVANE_NOEXCEPT;

/* open(), close-on-exec and not interrupted by signals. */
DROVANE_API int ovra_open(const char *path, int flags, mode_t mode) DROVANE_NOEXCEPT;

/* 0 once the contents are on disk, with all of the file's metadata unless `with_metadata` is 0; else -1
 * with errno set. */
DROVANE_API int sync_file(int fd, int with_metadata) DROVANE_NOEXCEPT;

DROVANE_API int path_is_absolute(const char *path) DROVANE_NOEXCEPT;

/* How many descriptors the process may hold. */
DROVANE_API int getmaxfd(void) DROVANE_NOEXCEPT;

/* Stores the local time of `*when` and returns `result`, zeroed for a time beyond the calendar. */
DROVANE_API struct tm *mtlocaltime(const time_t *when, struct tm *result) DROVANE_NOEXCEPT;

/* Sleeps the whole time, also across signals. */
DROVANE_API void ovra_sleep(unsigned seconds) DROVANE_NOEXCEPT;

/* The next token of `text`, or NULL; pass NULL for `text` to go on from `*state`. Cuts `text` in place. */
DROVANE_API char *ovra_strtok(char *text, const char *delimiters, char **state) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
