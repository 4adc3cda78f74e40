/* Protocol streams: buffered input or output over a descriptor. A connection has one of each, and is used by
 * one thread at a time.
 *
 * A call that fails returns -1 with errno set. When that is EAGAIN, or prot_wouldblock() says 1, nothing is
 * lost: call again once the descriptor is ready. A closed peer gives EPIPE, never SIGPIPE. */
#ifndef DROVANE_PLATFORM_PROT_H
#define DROVANE_PLATFORM_PROT_H

#include <drovane/api.h>
#include <stddef.h>
#include <sys/types.h>

DROVANE_BEGIN_DECLS

typedef struct ProtStream ProtStream;

typedef enum ProtDirection { PROT_INPUT, PROT_OUTPUT } ProtDirection;

/* A stream over `fd`, which stays the caller's to close. Release it with prot_free(). */
DROVANE_API ProtStream *prot_new(int fd, ProtDirection direction) DROVANE_NOEXCEPT;

/* Drops output that has not been flushed. Accepts NULL. */
DROVANE_API void prot_free(ProtStream *stream) DROVANE_NOEXCEPT;

DROVANE_API int prot_fd(const ProtStream *stream) DROVANE_NOEXCEPT;

/* The bytes in the stream's buffer: input that no poll() will announce, or output still to be written. */
DROVANE_API size_t prot_pending(const ProtStream *stream) DROVANE_NOEXCEPT;

/* 1 when the stream's last transfer failed for a reason that will pass, else 0. */
DROVANE_API int prot_wouldblock(const ProtStream *stream) DROVANE_NOEXCEPT;

/* ---- Input streams ---- */

/* From now on a read waits up to `seconds` for input, on a non-blocking descriptor too, and then fails with
 * ETIMEDOUT. A new stream has 0, which leaves the waiting to the descriptor. */
DROVANE_API void prot_settimeout(ProtStream *input, int seconds) DROVANE_NOEXCEPT;

/* Reads up to `size` bytes, waiting only when there are none. Returns their number, 0 at the end of the
 * stream, or -1. */
DROVANE_API ssize_t prot_read(ProtStream *input, void *buffer, size_t size) DROVANE_NOEXCEPT;

/* Reads through the next "\n" into a `buffer` of at least 2 bytes, and adds a NUL. Returns the length, 0 at
 * the end of the stream, or -1, after which the start of the line stays in the stream. A result that does not
 * end in "\n" is the end of the stream, or the first `size` - 1 bytes of a longer line. */
DROVANE_API ssize_t prot_getline(ProtStream *input, char *buffer, size_t size) DROVANE_NOEXCEPT;

/* ---- Output streams ---- */

/* Takes all `length` bytes and returns 0, or returns -1 when the stream has failed for good. What a
 * non-blocking descriptor refuses is kept for prot_flush(), without a limit: watch prot_pending(). */
DROVANE_API int prot_write(ProtStream *output, const void *bytes, size_t length) DROVANE_NOEXCEPT;

/* Writes all pending output and returns 0, or -1. Unless it would block, a failure drops the output and is
 * repeated by every later call, so that the peer never gets a stream with a gap in it. */
DROVANE_API int prot_flush(ProtStream *output) DROVANE_NOEXCEPT;

/* ---- Layers under a stream ---- */

/* Acts as read() for an input stream and as write() for an output stream. It keeps the read time-out itself,
 * and calls prot_setwouldblock() on a failure that will pass. */
typedef ssize_t (*ProtIoFunc)(ProtStream *stream, void *buffer, size_t length);

/* From now on the stream's transfers go through `function`, or straight to the descriptor for NULL.
 * `reserved` is 0. prot_getioarg() returns the `argument`. */
DROVANE_API void prot_setiofunc(ProtStream *stream, ProtIoFunc function, int reserved,
                                void *argument) DROVANE_NOEXCEPT;
DROVANE_API void *prot_getioarg(const ProtStream *stream) DROVANE_NOEXCEPT;
DROVANE_API int prot_gettimeout(const ProtStream *input) DROVANE_NOEXCEPT;
DROVANE_API void prot_setwouldblock(ProtStream *stream, int would_block) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
