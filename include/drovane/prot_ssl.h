/* TLS, as the server, between a connection's pair of protocol streams and its TCP socket:
 *
 *   prot_ssl_conn *tls = prot_ssl(input, output);
 *   if (tls && prot_ssl_force_handshake(tls) == 0) serve(input, output);
 *   prot_ssl_free(tls);
 *
 * A connection is used by one thread at a time. Its streams fail with EPROTO when TLS itself does, and
 * PR_GetError() tells why. On a non-blocking socket the handshake needs both directions, whichever call runs
 * it: after EAGAIN, wait for each direction whose stream has prot_wouldblock() set. For a write that awaits
 * the client's part of the handshake, that is the input stream alone. */
#ifndef DROVANE_PROT_SSL_H
#define DROVANE_PROT_SSL_H

#include <certt.h>
#include <drovane/api.h>
#include <drovane/platform/prot.h>
#include <prerror.h>
#include <prio.h>
#include <seccomon.h>
#include <stddef.h>

DROVANE_BEGIN_DECLS

struct PropertySet;

/* Runs sslinit() of <drovane/sslinit.h>, which also says how a daemon with several processes starts. Call it
 * once, before the first connection. Returns 0, or -1 when TLS is off for the service or cannot be set up. */
DROVANE_API int prot_ssl_init(const char *service, struct PropertySet *pset) DROVANE_NOEXCEPT;

/* 1 once prot_ssl_init() has succeeded, else 0. */
extern DROVANE_API int prot_ssl_available;

typedef struct prot_ssl_conn prot_ssl_conn;

/* Flushes `output` in the clear, discards what `input` has buffered, and leads both through TLS from then on.
 * The handshake runs on the first read or write, or in prot_ssl_force_handshake(). The streams must outlive
 * the result, which is released with prot_ssl_free().
 *
 * Returns NULL, with the streams still in the clear, when TLS is not set up, when NSS fails, or when the
 * flush would block; only then is it worth calling again. */
DROVANE_API prot_ssl_conn *prot_ssl(ProtStream *input, ProtStream *output) DROVANE_NOEXCEPT;

/* Ends TLS without flushing. The streams and the socket stay open, but reads and writes fail with ENOTCONN
 * rather than go on in the clear, until prot_setiofunc() says otherwise. Accepts NULL. */
DROVANE_API void prot_ssl_free(prot_ssl_conn *connection) DROVANE_NOEXCEPT;

/* Runs the handshake, and returns 0 when it is complete, else -1 as a stream's call does. Do not call it
 * after that: it would wait for the client's next record.
 *
 * A session resumes until it is older than service.<service>.ssl.ssl3.sessiontimeout (a day for 0), counted
 * from the full handshake that began it. A client that resumes an older one gets no full handshake instead,
 * since NSS cannot fall back once it has accepted the resumption: whichever call ran the handshake fails with
 * EPROTO and SSL_ERROR_SESSION_NOT_FOUND, nothing has been read or written over the connection, and every
 * later call fails alike, so close it. A TLS 1.2 client shakes hands in full the next time; a TLS 1.3 client
 * that presents the same ticket again is refused again.
 *
 * The input stream's read time-out bounds each read, not the handshake: a client that sends its part of it a
 * few bytes at a time holds a blocking call for as long as it likes. Put a deadline of your own on it, for
 * instance on a non-blocking socket, calling this again while poll() waits, until that deadline, for the
 * directions whose streams have prot_wouldblock() set. Leave the read time-out at 0 until then, since a read
 * waits up to it for input, on a non-blocking socket too. */
DROVANE_API int prot_ssl_force_handshake(prot_ssl_conn *connection) DROVANE_NOEXCEPT;

/* The NSS socket, or NULL for NULL. It stays the connection's, and so do its handshake and HelloRetryRequest
 * callbacks. */
DROVANE_API PRFileDesc *prot_ssl_fd(prot_ssl_conn *connection) DROVANE_NOEXCEPT;

/* Lends the connection a buffer into which it reads ahead, to save system calls, and drops what an earlier
 * one held. Returns 1, or 0 for a NULL connection. */
DROVANE_API int prot_ssl_setbuf(prot_ssl_conn *connection, char *buffer, size_t size) DROVANE_NOEXCEPT;

/* 0 while bytes wait in the read-ahead buffer, where no poll() will announce them; else 1. */
DROVANE_API int prot_ssl_isempty(const prot_ssl_conn *connection) DROVANE_NOEXCEPT;

/* Judges a client certificate that NSS rejected for the reason in PR_GetError(): SECSuccess accepts it. */
typedef SECStatus (*ProtSslBadCertHook)(void *argument, PRFileDesc *ssl_socket);

/* Without a hook, such a certificate ends the handshake. The hook's verdict holds for this connection alone:
 * a session whose certificate only the hook accepted is never resumed. */
DROVANE_API void prot_ssl_set_badcerthook(prot_ssl_conn *connection, ProtSslBadCertHook hook,
                                          void *argument) DROVANE_NOEXCEPT;

/* Stores the size of the secret key and, unless `certificate` is NULL, the client's certificate or NULL;
 * release it with prot_ssl_free_info(). They are 0 and NULL for a NULL connection, until the handshake is
 * complete, and for a connection that resumed a session past its time-out. */
DROVANE_API void prot_ssl_get_info(prot_ssl_conn *connection, int *secret_key_bits,
                                   CERTCertificate **certificate) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void prot_ssl_free_info(CERTCertificate *certificate) DROVANE_NOEXCEPT;

/* Keeps the connection's session from being resumed. Returns 0, or -1 when it has none.
 *
 * A TLS 1.2 session resumes through the session-ID cache, whichever connection invalidates it. A TLS 1.3 one
 * resumes with a ticket, which goes to the client with the connection's first output, and which cannot be
 * taken back: call this before that output, and know that the tickets which the client already holds, from
 * the connection that this one resumed, stay good until the session is older than its time-out. A client that
 * leaves before the first output has no ticket, and shakes hands in full next time. */
DROVANE_API int prot_ssl_invalidate_session(prot_ssl_conn *connection) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
