/* Signals as flags that a daemon's main loop polls. Only the numbers 0 to 39 have one. One thread sets and
 * unsets; any thread may check. */
#ifndef DROVANE_SIGNALS_H
#define DROVANE_SIGNALS_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

/* Clears the signal's flag and installs a handler that sets it and writes a copy of `message`, unless NULL,
 * to the standard error as it is. Interrupted system calls restart where they can. Returns 0, or -1 with
 * errno set. */
DROVANE_API int set_signal_handler(int signal_number, const char *message) DROVANE_NOEXCEPT;

/* Restores the default action. Returns the signal's number when its flag is set, else 0; -1 on failure. */
DROVANE_API int unset_signal_handler(int signal_number) DROVANE_NOEXCEPT;

/* 1 when the signal has arrived since the last set_signal_handler(), which alone clears the flag; else 0. */
DROVANE_API int check_signal_handler(int signal_number) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
