/* Asynchronous buffered sockets: buffered input and output, lines, streams from a provider, and queued
 * actions that a dispatcher drives.
 *
 * A socket is for one thread at a time. A NULL socket gives ASOCK_ERROR where there is a count or a status to
 * return, and is otherwise ignored. Lengths must not be negative. Writing to a peer that has gone fails with
 * EPIPE and raises no signal. */
#ifndef DROVANE_ASOCK_H
#define DROVANE_ASOCK_H

#include <drovane/api.h>
#include <drovane/platform/dispatcher.h>
#include <netinet/in.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <sys/uio.h>

DROVANE_BEGIN_DECLS

typedef struct ASock ASock;

enum {
  ASOCK_WOULDBLOCK = -1, /* nothing more can be done without waiting */
  ASOCK_ERROR = -2,      /* see ASock_GetLastError() */
  ASOCK_TIMEOUT = -3,    /* blocking mode only */
  ASOCK_LINETOOLONG = -4
};

/* ---- Creation and deletion ---- */

/* Takes over `descriptor`, which may be -1, and makes it non-blocking, with urgent data in line and a reset
 * on close. Never NULL. */
DROVANE_API ASock *ASock_SockNew(int descriptor) DROVANE_NOEXCEPT;

/* A new IPv4 stream socket, or NULL with errno set. */
DROVANE_API ASock *ASock_New(void) DROVANE_NOEXCEPT;

/* A listening socket, or NULL with errno set. `port` is in network byte order. The backlog is 5 until
 * ASock_Listen() raises it. */
DROVANE_API ASock *ASock_NewBound(const struct in_addr *address, in_port_t port) DROVANE_NOEXCEPT;

/* The next connection, with the listener's time-outs and blocking mode. Either address may be NULL. NULL with
 * errno set on failure; EAGAIN when nobody is waiting. After EMFILE the listener stays ready, so pause before
 * trying again. */
DROVANE_API ASock *ASock_Accept(ASock *listener, struct sockaddr *peer, socklen_t *peer_length,
                                struct sockaddr *local, socklen_t *local_length) DROVANE_NOEXCEPT;

/* The same, but returns the bare descriptor, or -1. */
DROVANE_API int ASock_AcceptSocket(ASock *listener, struct sockaddr *peer, socklen_t *peer_length,
                                   struct sockaddr *local, socklen_t *local_length) DROVANE_NOEXCEPT;

enum {
  ASOCK_CLOSE_RESET = 0,   /* reset the connection, dropping what the system has not delivered */
  ASOCK_CLOSE_GRACEFUL = 1 /* let the system deliver what it has taken */
};

/* Releases the socket and closes its descriptor. Output still in the socket's own buffer is not sent.
 *
 * Actions that are still queued are dropped without their callbacks. Callbacks of actions that have finished,
 * and waits such as that of ASock_Readable(), belong to the dispatcher: withdraw any that are pending with
 * GDisp_Cancel() first. A socket may also be deleted after its dispatcher. */
DROVANE_API void ASock_Delete(ASock *sock, int graceful) DROVANE_NOEXCEPT;

/* The same, but the descriptor stays open and becomes the caller's. */
DROVANE_API void ASock_SockDelete(ASock *sock) DROVANE_NOEXCEPT;

/* ---- Settings and queries ---- */

/* In blocking mode a call waits up to the time-out where it would otherwise return ASOCK_WOULDBLOCK. The mode
 * is off at first. Returns 0, or ASOCK_ERROR for a socket without a descriptor. */
DROVANE_API int ASock_SetBlockingMode(ASock *sock, int blocking) DROVANE_NOEXCEPT;

/* For blocking mode. Both are 0 at first, which does not wait at all; a negative one waits for ever. */
DROVANE_API void ASock_SetReadTimeout(ASock *sock, int milliseconds) DROVANE_NOEXCEPT;
DROVANE_API void ASock_SetWriteTimeout(ASock *sock, int milliseconds) DROVANE_NOEXCEPT;

/* Sees each byte that is received or sent, once, passwords included. The bytes of each system call follow a
 * marker with the seconds since the one before: "<1.234<" for input, ">0.005>" for output. A hook must not
 * use its socket. */
typedef struct ASockTelemetryHook ASockTelemetryHook;
struct ASockTelemetryHook {
  void (*record)(ASockTelemetryHook *hook, const struct iovec *pieces, int count);
  void (*close)(ASockTelemetryHook *hook); /* the socket is being deleted */
};

/* `hook` stays the caller's; NULL removes it. */
DROVANE_API void ASock_SetTelemetryHook(ASock *sock, ASockTelemetryHook *hook) DROVANE_NOEXCEPT;

/* Grows the input buffer to `size` bytes, so that line reads take more input at a time. */
DROVANE_API void ASock_SizeSaveBuf(ASock *sock, int size) DROVANE_NOEXCEPT;

DROVANE_API int ASock_GetSocket(const ASock *sock) DROVANE_NOEXCEPT;

/* The error number behind the latest ASOCK_ERROR. */
DROVANE_API int ASock_GetLastError(const ASock *sock) DROVANE_NOEXCEPT;

/* The bytes that have passed the descriptor; the counts wrap. Either pointer may be NULL. */
DROVANE_API void ASock_GetIOStatistics(const ASock *sock, unsigned *bytes_read,
                                       unsigned *bytes_written) DROVANE_NOEXCEPT;

/* The results and errno are those of bind(), listen() and shutdown(). ASock_Bind() sets SO_REUSEADDR. */
DROVANE_API int ASock_Bind(ASock *sock, const struct sockaddr *address,
                           socklen_t address_length) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Listen(ASock *sock, int backlog) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Shutdown(ASock *sock, int how) DROVANE_NOEXCEPT;

/* ---- Readiness ----
 * The dispatcher's calls of the same names, for the socket's descriptor. Each returns 0. */

/* Buffered input makes a socket readable too, unless a line read has just found it incomplete. */
DROVANE_API int ASock_Readable(ASock *sock, GDisp *dispatcher, GDispCallback callback,
                               void *argument) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Writeable(ASock *sock, GDisp *dispatcher, GDispCallback callback,
                                void *argument) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Acceptable(ASock *sock, GDisp *dispatcher, GDispCallback callback,
                                 void *argument) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Connect(ASock *sock, const struct sockaddr *address, socklen_t address_length,
                              GDisp *dispatcher, GDispCallback callback, void *argument) DROVANE_NOEXCEPT;

/* ---- Input ---- */

/* Delivers buffered input, or else up to 32768 bytes from the descriptor. Returns the count, 0 at the end of
 * the input, or a code. */
DROVANE_API int ASock_Recv(ASock *sock, void *buffer, int length) DROVANE_NOEXCEPT;

/* Puts bytes in front of the unread input. */
DROVANE_API void ASock_UnRecv(ASock *sock, const void *bytes, int length) DROVANE_NOEXCEPT;

/* What follows a line's content when it is delivered, and what its length counts. A NUL always ends it. */
enum {
  ASOCK_LINE_STRIP = 0, /* nothing; the length counts the NUL */
  ASOCK_LINE_CRLF = 1,  /* CR LF, whatever arrived */
  ASOCK_LINE_KEEP = 2   /* the terminator that arrived; LF for a last line without one */
};

/* With `strict` only CR LF ends a line; without it, a CR or LF alone and the end of the input do too.
 *
 * `max_length` limits a line's content. CR and LF bytes at the end of the content do not count, up to a line
 * of 4096 bytes beyond the limit. 0 lets a peer fill a gigabyte: set a limit for any that is not trusted.
 *
 * All three settings are 0 at first. */
DROVANE_API void ASock_SetLineMode(ASock *sock, int strict, int terminator_mode,
                                   int max_length) DROVANE_NOEXCEPT;

/* Returns the next line's length, which is positive, 0 at the end of the input, or a code. `*line` is the
 * socket's; the caller may change it, and use it until the next line read or the socket's deletion.
 *
 * Without a line, nothing is consumed, and `*line` becomes NULL if any input is buffered. So
 * ASOCK_LINETOOLONG repeats until the caller drains the input with ASock_Recv(). */
DROVANE_API int ASock_GetLine(ASock *sock, char **line) DROVANE_NOEXCEPT;

/* ---- Output ---- */

/* Appends to the output, behind any queued writes. The bytes leave with the next send or queued write; an
 * empty one will do. A non-blocking socket also tries to send once some 8192 bytes have gathered. */
DROVANE_API void ASock_Buffer(ASock *sock, const void *bytes, int length) DROVANE_NOEXCEPT;

/* Formats into ASock_Buffer() and returns the number of bytes. It knows the conversions d, i, o, u, x, X, c,
 * e, E, f, g, G, p, s and %, with a width, a leading 0 and "l"; s ignores the width and prints NULL as
 * "(null)". Any other flag, or a precision, drops the conversion WITHOUT taking its argument. A conversion
 * other than s and % whose specification is longer than 11 characters, "%" and "l"s included, is dropped and
 * takes its argument; the text of one such conversion is cut to 511 characters. */
DROVANE_API int ASock_Printf(ASock *sock, const char *format, ...) DROVANE_NOEXCEPT DROVANE_PRINTF(2, 3);
DROVANE_API int ASock_VPrintf(ASock *sock, const char *format, va_list arguments) DROVANE_NOEXCEPT
    DROVANE_PRINTF(2, 0);

/* Send the buffered output and then the new bytes, and return how many of the new bytes went, or a code. The
 * rest stays the caller's, in blocking mode too. ASOCK_WOULDBLOCK also means that buffered output is left.
 * When all of that went and none of the new bytes, ASock_Send() gives ASOCK_WOULDBLOCK and ASock_Sendv() 0.
 * Neither waits its turn behind queued writes. */
DROVANE_API int ASock_Send(ASock *sock, const void *bytes, int length) DROVANE_NOEXCEPT;
DROVANE_API int ASock_Sendv(ASock *sock, const struct iovec *pieces, int count) DROVANE_NOEXCEPT;

/* Provides a stream on demand; it needs getUpperBound, and getBuf or read. A function that cannot go on yet
 * stores a record of its own in `*wait` and returns ASOCK_WOULDBLOCK. Any other negative result is a failure.
 */
typedef struct ASockDynamicSource ASockDynamicSource;
struct ASockDynamicSource {
  /* Lends the next chunk, which must stay valid until it has been sent, and returns a positive value. */
  int (*getBuf)(ASockDynamicSource *source, struct iovec *chunk, WaitingFor **wait);

  /* The most bytes that are still to come; 0 at the end. */
  int (*getUpperBound)(ASockDynamicSource *source);

  /* Copies at least one byte and at most `room`, and returns the count. */
  int (*read)(ASockDynamicSource *source, char *destination, int room, WaitingFor **wait);

  /* Optional. Sends `*output` and then some of the stream by itself, leaves the unsent end of the output in
   * `*output`, and returns all the bytes it sent; a failure sets errno. Not used under a telemetry hook. */
  int (*sendDirect)(ASockDynamicSource *source, int descriptor, struct iovec *output, WaitingFor **wait);
};

/* Sends the buffered output and the whole stream. Returns 0, a code, or the source's own failure. After
 * ASOCK_WOULDBLOCK, write nothing else, and call again once `*wait` is satisfied. `wait` may be NULL in
 * blocking mode. What a failure leaves unsent of a lent chunk goes out with the next dynamic send. */
DROVANE_API int ASock_SendDynamic(ASock *sock, ASockDynamicSource *source,
                                  WaitingFor **wait) DROVANE_NOEXCEPT;

/* ---- Queued actions ----
 * A socket has one queue for writes and one for reads, each worked on in order. An action stores its outcome
 * in `*result`, unless that is NULL, perhaps before the call returns. Its callback then runs once, from the
 * dispatcher's loop, where GDisp_GetAsyncError() explains an ASOCK_ERROR; it may delete the socket. Whatever
 * the arguments point to must stay valid until then.
 *
 * Actions have no deadline. To end them, call ASock_Shutdown() from a timer. */

/* Send the buffered output and then all of the data. The outcome is 0 or ASOCK_ERROR. */
DROVANE_API void ASock_AsyncWrite(ASock *sock, const void *bytes, int length, int *result, GDisp *dispatcher,
                                  GDispCallback callback, void *argument) DROVANE_NOEXCEPT;
DROVANE_API void ASock_AsyncWritev(ASock *sock, const struct iovec *pieces, int count, int *result,
                                   GDisp *dispatcher, GDispCallback callback,
                                   void *argument) DROVANE_NOEXCEPT;
DROVANE_API void ASock_AsyncSendDynamic(ASock *sock, ASockDynamicSource *source, int *result,
                                        GDisp *dispatcher, GDispCallback callback,
                                        void *argument) DROVANE_NOEXCEPT;

/* The outcome is `length`, less when the input ends first, or ASOCK_ERROR. */
DROVANE_API void ASock_AsyncRead(ASock *sock, void *buffer, int length, int *result, GDisp *dispatcher,
                                 GDispCallback callback, void *argument) DROVANE_NOEXCEPT;

/* The outcome is that of ASock_GetLine(), but never ASOCK_WOULDBLOCK. The line stays valid at least until the
 * callback returns, even if further lines have been read by then. */
DROVANE_API void ASock_AsyncGetLine(ASock *sock, char **line, int *result, GDisp *dispatcher,
                                    GDispCallback callback, void *argument) DROVANE_NOEXCEPT;

/* ASock_AsyncWrite() and, once that has succeeded, ASock_AsyncGetLine(), with one outcome and one callback.
 */
DROVANE_API void ASock_LineModeRoundTrip(ASock *sock, const void *bytes, int length, char **line, int *result,
                                         GDisp *dispatcher, GDispCallback callback,
                                         void *argument) DROVANE_NOEXCEPT;

/* ---- SSL ----
 * These sockets have no SSL, and these calls protect NOTHING: they ignore their arguments and return 0. TLS
 * is the business of prot_ssl(). */

typedef void (*ASockSSLHook)(void);
typedef void (*ASockSSLWarning)(void *argument, const char *message);

/* Tells `warn`, unless that is NULL, that there is no SSL. */
DROVANE_API int ASock_SSLInit(const void *setting1, const void *setting2, const void *setting3,
                              const void *setting4, const void *setting5, const void *setting6,
                              const void *setting7, ASockSSLWarning warn, void *argument) DROVANE_NOEXCEPT;
DROVANE_API void ASock_SSLCleanup(void) DROVANE_NOEXCEPT;
DROVANE_API int ASock_EnableSSL(ASock *sock, const void *setting1, const void *setting2) DROVANE_NOEXCEPT;
DROVANE_API int ASock_PromoteToSSL(ASock *sock, const void *setting) DROVANE_NOEXCEPT;
DROVANE_API void ASock_ValidateSessionID(ASock *sock, const void *setting) DROVANE_NOEXCEPT;
DROVANE_API void ASock_SetBadCertHook(ASock *sock, ASockSSLHook hook, void *argument) DROVANE_NOEXCEPT;
DROVANE_API void ASock_SetClientAuthDataHook(ASock *sock, ASockSSLHook hook, void *argument) DROVANE_NOEXCEPT;
DROVANE_API void ASock_SetHandshakeHook(ASock *sock, ASockSSLHook hook, void *argument) DROVANE_NOEXCEPT;

/* Stores 0 through each pointer that is not NULL. */
DROVANE_API void ASock_SecurityStatus(ASock *sock, int *status1, int *status2, int *status3, int *status4,
                                      int *status5) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
