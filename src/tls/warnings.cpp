/*
 * Logs a failed SSL start, reading the thread's NSPR error before a logging call can replace it; a
 * bad database is only a notice.
 */
#include "tls/warnings.h"

#include <drovane/log.h>
#include <prerror.h>
#include <secerr.h>

void sslinit_warn(void* /*argument*/, const char* message) noexcept {
  const PRErrorCode error = PR_GetError();
  if (error == SEC_ERROR_BAD_DATABASE) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_NOTICE, "Not initializing SSL: no certificate installed");
  } else {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_ERROR, "SSL initialization error: %s (%d)", message, error);
  }
}
