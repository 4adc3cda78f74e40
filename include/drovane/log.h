/* The logger. A line reads
 *
 *   [19/Dec/2026:11:42:07 +0100] host1 smtpd[812]: Network Error: connection refused
 *
 * Any thread may log at any time. No call reports a failure, allocates memory or changes errno. */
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
 * error until it is configured. */
typedef struct LogSettings LogSettings;

/* Writes one line of at most 3070 bytes; a longer one is cut. "%m" stands for the text of errno. */
DROVANE_API void hvlog(LogSettings *log, int flags, const char *format, ...) DROVANE_NOEXCEPT
    DROVANE_PRINTF(3, 4);
DROVANE_API void hvlogv(LogSettings *log, int flags, const char *format, va_list arguments) DROVANE_NOEXCEPT
    DROVANE_PRINTF(3, 0);

#define HVLOG_TIMESTAMP_SIZE 45

/* Writes the local time as in a line, without the brackets, into a `buffer` of HVLOG_TIMESTAMP_SIZE bytes,
 * and returns the buffer. */
DROVANE_API char *hvlog_gettimestamp(const time_t *when, char *buffer) DROVANE_NOEXCEPT;

enum {
  HVLOG_OPTION_NO_STDERR = 1 /* never write a line to the standard error */
};

/* Replaces the options of all logs of the process. */
DROVANE_API void hvlog_setoptions(int options) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
