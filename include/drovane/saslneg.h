/* The server's side of a SASL exchange on an asynchronous socket. Each challenge is sent as one line, a
 * prefix and Base64, and each response is read as one line of Base64. */
#ifndef DROVANE_SASLNEG_H
#define DROVANE_SASLNEG_H

#include <drovane/api.h>
#include <drovane/asock.h>
#include <sasl/sasl.h>

DROVANE_BEGIN_DECLS

enum { SASLNEG_ENCODING_MASK = 0xff, SASLNEG_ENCODING_BASE64 = 1 };

/* Exactly one of `user` and `error` is not NULL. `user` belongs to the SASL connection; `mechanism` and
 * `error` last until the callback returns. `reserved` is 0. The error is one of:
 *
 *   "Invalid base64 string"  also for the "*" with which a client cancels
 *   "network read error"     also for the end of the input, and for a line that is too long
 *   "network write error"
 *   the SASL library's detail, with "?" for control characters. It has been logged as "badlogin: ...", and
 *   comes three seconds late. It can tell whether a user exists, so do not show it to the client. */
typedef void (*SaslnegCallback)(void *argument, const char *mechanism, const char *user, const char *error,
                                int reserved);

/* Starts an exchange on the dispatcher's thread. `callback` runs once, perhaps before this call returns, and
 * may release the socket and the SASL connection.
 *
 *   sock              in the mode ASOCK_LINE_STRIP, with a limit on the length of a line
 *   conn              made without SASL_SUCCESS_DATA, so that a server's last message travels as a challenge
 *   flags             SASLNEG_ENCODING_BASE64
 *   initial_response  Base64, which may be empty; or NULL for none. It is wiped
 *   prefix            such as "+ "; or NULL
 *   log_tag           names the client in the "badlogin" line
 *
 * `conn`, `prefix` and `log_tag` must last until the exchange ends. It has no deadline: ASock_Shutdown()
 * makes it fail. Deleting the socket or the dispatcher ends it at any point, the delay included, without the
 * callback.
 *
 * After a SCRAM or DIGEST-MD5 exchange has reached its last challenge, even if the client then cancels, every
 * further exchange on `conn` is refused. Make a new connection for each exchange to allow them. */
DROVANE_API void saslneg(ASock *sock, GDisp *dispatcher, sasl_conn_t *conn, const char *mechanism, int flags,
                         char *initial_response, const char *prefix, SaslnegCallback callback, void *argument,
                         const char *log_tag) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
