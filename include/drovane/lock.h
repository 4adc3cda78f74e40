/* Mutual exclusion between the processes of one instance: locks on whole files, and mutexes found by name.
 *
 * All of them live in the lock directory, which is local.instance.lockdir.path or else the instance's "lock"
 * directory. None is recursive and nothing detects a deadlock.
 *
 * File locks and db_globalmutex_*() are the kernel's locks on bytes of the lock directory's file
 * __db_lock.share, which the first call opens. When it cannot, the process logs why and ends at once with
 * status 1; the logger's own use of it never ends a process. What a process holds or waits for is released
 * the moment the process has gone, however it ended and inside whichever call: there is nothing to recover,
 * and no two processes ever hold one lock. Once the exit handler has released the file locks, attempts fail
 * with ESHUTDOWN. Each lock that a process holds or waits for at one time takes a descriptor of its own,
 * which stays open for the next one: where the process may open no further descriptor, a lock fails with
 * EMFILE. They are closed at exec(), which so releases every lock of the process.
 *
 * After fork() the child competes with its parent, also through the descriptors and handles it inherited; it
 * holds none of the locks that its parent held at the fork, and unlocking one of them only forgets it. */
#ifndef DROVANE_LOCK_H
#define DROVANE_LOCK_H

#include <drovane/api.h>
#include <sys/stat.h>

DROVANE_BEGIN_DECLS

/* Removes __db_lock.share and all named mutexes. Call it when the instance starts, before any of its
 * processes takes a lock, opens a mutex or configures a log. */
DROVANE_API void lock_recover(void) DROVANE_NOEXCEPT;

/* ---- File locks ----
 *
 * A lock is on the file, whatever its name, and excludes every other descriptor, those of the same process
 * too. A descriptor holds one lock at most: locking it twice, or unlocking it without a lock, stops the
 * process. Closing it does not unlock; exit() does. */

/* Both return 0, or -1 with errno set: to EAGAIN when lock_nonblocking() finds the file locked, else to an
 * error number. */
DROVANE_API int lock_blocking(int fd) DROVANE_NOEXCEPT;
DROVANE_API int lock_nonblocking(int fd) DROVANE_NOEXCEPT;

DROVANE_API void lock_unlock(int fd) DROVANE_NOEXCEPT;

/* Waits for the lock on the file that `path` names, which was opened as `fd` and may have been replaced
 * since. Returns the locked descriptor: `fd`, or a new one for reading and writing, and then `fd` is closed.
 * `status`, unless NULL, receives the file's status.
 *
 * On failure returns -1 with errno set and `fd` open and unlocked; `failed_step`, unless NULL, receives the
 * constant text "locking", "stating" or "opening". */
DROVANE_API int lock_reopen(int fd, const char *path, struct stat *status,
                            const char **failed_step) DROVANE_NOEXCEPT;

/* For a debugger: prints to the standard error which descriptor and thread of this process have the locker
 * `locker`. A process numbers its lockers from 1 in the low 16 bits, in the order of their first locks, under
 * the low 16 bits of its process id. */
DROVANE_API void searchlock(unsigned locker) DROVANE_NOEXCEPT;

/* ---- Named mutexes in shared memory ----
 *
 * They exclude all threads of all processes. When a holder dies, the next one takes over.
 *
 * Each is a file of the lock directory that the processes map. Should it be cut short while it is mapped, the
 * process's SIGBUS handler, which the first open installs, keeps the process alive, and the handle fails
 * every call from then on; a SIGBUS anywhere else goes to the handler that was there before, or ends the
 * process as it would have. A daemon that sets a SIGBUS handler of its own afterwards gives this up. The
 * logger's state files are guarded alike. */
typedef struct GlobalMutex GlobalMutex;

/* NULL when the mutex's file cannot be set up. Slashes and backslashes in `name` count as underscores. */
DROVANE_API GlobalMutex *globalmutex_open(const char *name) DROVANE_NOEXCEPT;

/* These return 0 or -1; globalmutex_try() gives -1 when the mutex is held. A release by any thread but the
 * holder stops the process. */
DROVANE_API int globalmutex_hold(GlobalMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API int globalmutex_try(GlobalMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API int globalmutex_release(GlobalMutex *mutex) DROVANE_NOEXCEPT;

/* Does not release the mutex. Accepts NULL. */
DROVANE_API void globalmutex_close(GlobalMutex *mutex) DROVANE_NOEXCEPT;

/* ---- Named mutexes among the file locks ----
 *
 * They too exclude all threads of all processes. One that is held when its handle is closed stays held until
 * its process has gone, also through the exit handlers. */
typedef struct DbGlobalMutex DbGlobalMutex;

/* Never NULL. */
DROVANE_API DbGlobalMutex *db_globalmutex_open(const char *name) DROVANE_NOEXCEPT;

/* Both return 0 or an error number. db_globalmutex_try() gives EBUSY when the mutex is held through this
 * handle and EAGAIN when through another. */
DROVANE_API int db_globalmutex_hold(DbGlobalMutex *mutex) DROVANE_NOEXCEPT;
DROVANE_API int db_globalmutex_try(DbGlobalMutex *mutex) DROVANE_NOEXCEPT;

/* Returns 0. Stops the process when the handle does not hold the mutex. */
DROVANE_API int db_globalmutex_release(DbGlobalMutex *mutex) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void db_globalmutex_close(DbGlobalMutex *mutex) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
