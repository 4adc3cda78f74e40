/* The event dispatcher: one thread waits for descriptors and timers, and runs callbacks one at a time.
 *
 * A callback always runs from GDisp_Run(), never inside the call that asked for it, and once for each such
 * call. Callbacks that are due run in the order in which they became so, and descriptors and timers are
 * looked at again before those that they ask for in turn, so no chain of callbacks starves the others.
 *
 * Nothing is locked: a dispatcher belongs to one thread at a time, and not to a signal handler. */
#ifndef DROVANE_PLATFORM_DISPATCHER_H
#define DROVANE_PLATFORM_DISPATCHER_H

#include <drovane/api.h>
#include <stddef.h>
#include <sys/socket.h>

DROVANE_BEGIN_DECLS

typedef struct GDisp GDisp;
typedef void (*GDispCallback)(void *argument);

/* NULL when there are too few descriptors to spare. A child process needs a dispatcher of its own. */
DROVANE_API GDisp *GDisp_New(void) DROVANE_NOEXCEPT;

/* Releases whatever is pending. No callback runs, but the clean-up of every operation does; those that have
 * not been left go newest first. Accepts NULL. Not for use inside a callback. */
DROVANE_API void GDisp_Delete(GDisp *dispatcher) DROVANE_NOEXCEPT;

/* Runs callbacks until one calls GDisp_Stop() or there is nothing left to wait for, and returns 0; -1 when
 * the system fails to wait. It may be called again afterwards, but not inside a callback. */
DROVANE_API int GDisp_Run(GDisp *dispatcher) DROVANE_NOEXCEPT;

/* Makes GDisp_Run() return before it starts another callback. What is pending stays so. */
DROVANE_API void GDisp_Stop(GDisp *dispatcher) DROVANE_NOEXCEPT;

/* ---- Waiting ----
 * An error or a hang-up makes a descriptor ready, as does being one that cannot be waited for. A descriptor
 * must stay open until the callback starts or is cancelled. */

DROVANE_API void GDisp_Readable(GDisp *dispatcher, int descriptor, GDispCallback callback,
                                void *argument) DROVANE_NOEXCEPT;
DROVANE_API void GDisp_Writeable(GDisp *dispatcher, int descriptor, GDispCallback callback,
                                 void *argument) DROVANE_NOEXCEPT;
DROVANE_API void GDisp_Acceptable(GDisp *dispatcher, int descriptor, GDispCallback callback,
                                  void *argument) DROVANE_NOEXCEPT;

/* Connects a non-blocking socket. The callback learns the outcome from GDisp_GetAsyncError(). */
DROVANE_API void GDisp_Connect(GDisp *dispatcher, int descriptor, const struct sockaddr *address,
                               socklen_t address_length, GDispCallback callback,
                               void *argument) DROVANE_NOEXCEPT;

/* Calls back without waiting for anything. */
DROVANE_API void GDisp_Resume(GDisp *dispatcher, GDispCallback callback, void *argument) DROVANE_NOEXCEPT;

/* Calls back no sooner than after `milliseconds`. */
DROVANE_API void GDisp_Timer(GDisp *dispatcher, int milliseconds, GDispCallback callback,
                             void *argument) DROVANE_NOEXCEPT;

enum { WAITINGFOR_READABLE = 1, WAITINGFOR_WRITEABLE = 2 };
enum { WAITINGFOR_NONE = -1 };

/* A wait record: satisfied once the descriptor is ready or the time has passed, whichever comes first. With
 * neither it is satisfied at once. */
typedef struct WaitingFor {
  int milliseconds; /* or WAITINGFOR_NONE */
  int descriptor;   /* or WAITINGFOR_NONE */
  int events;       /* WAITINGFOR_READABLE, WAITINGFOR_WRITEABLE or both */
} WaitingFor;

/* Calls back once `record` is satisfied. The record need not outlive the call. */
DROVANE_API void GDisp_WaitingFor(GDisp *dispatcher, const WaitingFor *record, GDispCallback callback,
                                  void *argument) DROVANE_NOEXCEPT;

/* Blocks the calling thread until `record` is satisfied. */
DROVANE_API void WaitingFor_Wait(const WaitingFor *record) DROVANE_NOEXCEPT;

/* Withdraws every pending call of `callback` with `argument`; with a NULL `callback`, of any function. That
 * covers the waits above and operations that have been left, but not operations still in progress. */
DROVANE_API void GDisp_Cancel(GDisp *dispatcher, GDispCallback callback, void *argument) DROVANE_NOEXCEPT;

/* ---- Operations ----
 * Work that spans several callbacks keeps its state in a record that the dispatcher owns. */

/* Runs exactly once, just before the record is released. Its result is ignored. */
typedef int (*GDispCleanup)(void *record);

/* Begins an operation and returns its record: `size` zeroed bytes, aligned for any type. `callback` and
 * `cleanup` may be NULL. */
DROVANE_API void *GDisp_Enter(GDisp *dispatcher, size_t size, GDispCallback callback, void *argument,
                              GDispCleanup cleanup) DROVANE_NOEXCEPT;

/* Records why the operation failed, for its callback. */
DROVANE_API void GDisp_SetAsyncError(GDisp *dispatcher, void *record, int error_number) DROVANE_NOEXCEPT;

/* Ends an operation. Its callback runs from the loop and then its clean-up; until then the record is valid.
 */
DROVANE_API void GDisp_Leave(GDisp *dispatcher, void *record) DROVANE_NOEXCEPT;

/* In place of GDisp_Leave(): ends an operation at once, with its clean-up and without its callback. */
DROVANE_API void GDisp_Abandon(GDisp *dispatcher, void *record) DROVANE_NOEXCEPT;

/* Inside the callback of an operation or of GDisp_Connect(), its error number; otherwise 0. */
DROVANE_API int GDisp_GetAsyncError(const GDisp *dispatcher) DROVANE_NOEXCEPT;

/* Milliseconds of a clock that is never set. It wraps, so only differences mean anything. Any thread may call
 * it. */
DROVANE_API unsigned GetNowMsecs(void) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
