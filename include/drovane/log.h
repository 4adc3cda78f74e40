/* The logger. A line reads
 *
 *   [19/Dec/2026:11:42:07 +0100] host1 smtpd[812]: Network Error: connection refused
 *
 * A log is a file that all processes of an instance share for one service, or the system log. The writers of
 * a file take turns, and whichever finds it too large or too old moves it aside and deletes expired ones. A
 * line that cannot reach its file goes to the standard error.
 *
 * Every writer's next line goes to the new file after a rollover by any process, also with HVLOG_NOLOCK and
 * from root. A file that is moved, removed or cut short by hand is noticed from the next second on.
 *
 * A new file appears with its header as its first line and already owned by the user and group that
 * local.serveruid and local.servergid name (without them, by the log directory's owner and group, and then
 * writable by the group where the directory is), whoever
 * made it, so that every writer may open it from the first moment. A symbolic link at the file's path is
 * followed only where root or the writer's own user made it; other writers log to the standard error. The
 * writers of a file share a named mutex and a state file in the lock directory, and so the SIGBUS handler
 * that <drovane/lock.h> describes.
 *
 * Any thread may log at any time: also while another configures the log, after fork(), and from an exit
 * handler. Logging reports no failure, keeps errno, and allocates only to open or roll a file.
 *
 * A log records the process id and the effective user id when it is made, the default log at its first use.
 * A log made by root treats every line as HVLOG_NOLOCK. */
#ifndef DROVANE_LOG_H
#define DROVANE_LOG_H

#include <drovane/api.h>
#include <stdarg.h>
#include <time.h>

DROVANE_BEGIN_DECLS

/* The flags of a call are one level, one facility and any modifiers: HVLOG_ACCOUNT | HVLOG_NOTICE. */
enum {
  HVLOG_EMERGENCY = 0,
  HVLOG_ALERT = 1,
  HVLOG_CRITICAL = 2,
  HVLOG_ERROR = 3,
  HVLOG_WARNING = 4,
  HVLOG_NOTICE = 5,
  HVLOG_INFORMATION = 6,
  HVLOG_DEBUG = 7,
  HVLOG_LEVEL_MASK = 7,

  HVLOG_GENERAL = 0 << 3,
  HVLOG_LDAP = 1 << 3,
  HVLOG_NETWORK = 2 << 3,
  HVLOG_USER = 3 << 3,
  HVLOG_ACCOUNT = 4 << 3,
  HVLOG_PROTOCOL = 5 << 3,
  HVLOG_STATS = 6 << 3,
  HVLOG_STORE = 7 << 3,
  HVLOG_FACILITY_MASK = 7 << 3,

  HVLOG_NOLOCK = 0x100, /* append without the log's locks and without rollover */
  HVLOG_RAW = 0x200     /* the text alone: no prefix, and no newline added */
};

/* One log. NULL stands for the process's default log, which writes lines up to HVLOG_NOTICE to the standard
 * error until it is configured, and again once its exit handler has run. */
typedef struct LogSettings LogSettings;

/* Writes one line of at most 3070 bytes; a longer one is cut. "%m" stands for the text of errno. A NULL
 * format asks for a rollover. */
DROVANE_API void hvlog(LogSettings *log, int flags, const char *format, ...) DROVANE_NOEXCEPT
    DROVANE_PRINTF(3, 4);
DROVANE_API void hvlogv(LogSettings *log, int flags, const char *format, va_list arguments) DROVANE_NOEXCEPT
    DROVANE_PRINTF(3, 0);

/* Rolls the log's file now, unless it is empty, another process has just done so, or the level is "Nolog". */
DROVANE_API void hvlog_rollover(LogSettings *log) DROVANE_NOEXCEPT;

/* Lines are never buffered, so this only counts as a use of the default log. */
DROVANE_API void hvlog_flush(LogSettings *log) DROVANE_NOEXCEPT;

#define HVLOG_TIMESTAMP_SIZE 45

/* Writes the local time as in a line, without the brackets, into a `buffer` of HVLOG_TIMESTAMP_SIZE bytes,
 * and returns the buffer. */
DROVANE_API char *hvlog_gettimestamp(const time_t *when, char *buffer) DROVANE_NOEXCEPT;

enum {
  HVLOG_OPTION_NO_STDERR = 1 /* never write a line to the standard error */
};

/* Replaces the options of all logs of the process. */
DROVANE_API void hvlog_setoptions(int options) DROVANE_NOEXCEPT;

/* ---- Setting a log up; one thread at a time ---- */

/* Arrays of these end with a NULL name. The names, in any case, are "servicename", "processname" and those
 * that docs/configuration.md lists under logfile.<service>; others are ignored. */
typedef struct LogOption {
  char *name;
  char *value;
} LogOption;

/* A log that is not configured yet; NULL without memory. Release it with hvlog_close(). */
DROVANE_API LogSettings *hvlog_open(void) DROVANE_NOEXCEPT;

/* Applies `options` in order and returns the log, the default log's handle for NULL. The file is
 * <logdir>/<servicename>. These two and "processname" keep the first value they ever get; a "loglevel" of
 * "Nolog" ends the list. It opens the log's named mutex, so lock_recover() must come first. */
DROVANE_API LogSettings *hvlog_config(LogSettings *log, const LogOption *options) DROVANE_NOEXCEPT;

/* Releases a log, which no other thread may still use. The default log's handle stays valid and is no longer
 * configured. NULL does nothing. */
DROVANE_API void hvlog_close(LogSettings *log) DROVANE_NOEXCEPT;

/* The options of the service ("default" for NULL or an empty name): "servicename", then "processname" unless
 * NULL, then logfile.<service>.* of the default cache. Logs and returns NULL when the cache has none.
 * Release the result with hvlog_freelogconfig(). */
DROVANE_API LogOption *config_getlogconfig(const char *service, const char *process_name) DROVANE_NOEXCEPT;

/* Frees the array and its strings with free(). Accepts NULL. */
DROVANE_API void hvlog_freelogconfig(LogOption *options) DROVANE_NOEXCEPT;

/* Configures the default log with what config_getlogconfig() gives. Returns 0, or -1 when that is NULL. */
DROVANE_API int config_initlog(const char *service, const char *process_name) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
