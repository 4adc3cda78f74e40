/* The lines that mark the stages of a client's connection, in the default log's Account facility.
 *
 * `client` describes the peer and must not be NULL. Control characters in `client`, `user` and `name` are
 * written as "?". A NULL `user` is written as "[unauthenticated]". */
#ifndef DROVANE_ACCOUNTING_H
#define DROVANE_ACCOUNTING_H

#include <drovane/api.h>
#include <time.h>

DROVANE_BEGIN_DECLS

/* "connect <client>", at HVLOG_INFORMATION. */
DROVANE_API void proc_register(const char *client) DROVANE_NOEXCEPT;

/* "login <client> <user> <method> <detail>", at HVLOG_INFORMATION. The last two are the daemon's own words
 * and are written unchanged; only `detail` may be NULL. */
DROVANE_API void proc_login(const char *client, const char *user, const char *method,
                            const char *detail) DROVANE_NOEXCEPT;

/* "select <client> <user> <name>", at HVLOG_INFORMATION. A NULL `name` is written as "[null]". */
DROVANE_API void proc_select(const char *client, const char *user, const char *name) DROVANE_NOEXCEPT;

/* "close <client> <user> 2004/9/22 8:05:03 1:02:05 3 0 1200", at HVLOG_NOTICE: the local time of `start`, the
 * time since, and three counts of the daemon's choice. Here an empty `user` counts as NULL. */
DROVANE_API void proc_cleanup(const char *client, const char *user, unsigned count1, unsigned count2,
                              unsigned count3, time_t start) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
