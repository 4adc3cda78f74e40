/* Allocators that cannot fail, memory-mapped files, and I/O that retries. */
#ifndef DROVANE_PLATFORM_SUPPORT_H
#define DROVANE_PLATFORM_SUPPORT_H

#include <drovane/api.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/uio.h>

DROVANE_BEGIN_DECLS

/* These never return NULL, not even for a size of 0: without memory the process ends. Release the results
 * with free(). */
DROVANE_API void *xmalloc(size_t size) DROVANE_NOEXCEPT;
DROVANE_API void *xcalloc(size_t count, size_t size) DROVANE_NOEXCEPT;
DROVANE_API void *xrealloc(void *block, size_t size) DROVANE_NOEXCEPT;
DROVANE_API char *xstrdup(const char *text) DROVANE_NOEXCEPT;
DROVANE_API char *xstrndup(const char *text, size_t length) DROVANE_NOEXCEPT;

/* Lowers the ASCII letters in place and returns `text`. */
DROVANE_API char *lcase(char *text) DROVANE_NOEXCEPT;

/* A shared mapping: stores reach the file and every process that maps it. Release it with map_free(). */
typedef struct FileMap {
  char *base; /* NULL when `length` is 0 */
  size_t length;
} FileMap;

#define MAP_WHOLE_FILE (-1)

/* Opens `path` with the open() `flags` and maps `length` bytes or MAP_WHOLE_FILE, writable when the flags
 * say O_RDWR. A shorter file, a new one included, is extended with zeros; a longer one is never cut. A new
 * file has mode 0666 before the umask. `reserved` is 0. NULL with errno set on failure. */
DROVANE_API FileMap *map_open(const char *path, off_t length, int flags, int reserved) DROVANE_NOEXCEPT;

/* Maps `length` bytes of an open file, or MAP_WHOLE_FILE; `fd` may be closed afterwards. `reserved` is 0.
 * NULL with errno set on failure; EINVAL when the file is shorter. */
DROVANE_API FileMap *map_refresh(int fd, int reserved, int writable, off_t length) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void map_free(FileMap *map) DROVANE_NOEXCEPT;

/* Write the whole buffer, across signals and short writes, and return `length`; or -1 with errno set, after
 * which part of it may have gone out. A closed peer gives EPIPE, never SIGPIPE. retry_send() is for
 * sockets only. */
DROVANE_API ssize_t retry_write(int fd, const void *buffer, size_t length) DROVANE_NOEXCEPT;
DROVANE_API ssize_t retry_send(int fd, const void *buffer, size_t length) DROVANE_NOEXCEPT;

/* Receives what has arrived into the buffers in order, across signals. Returns the number of bytes, 0 at the
 * end of the stream, or -1 with errno set. */
DROVANE_API ssize_t retry_recvv(int fd, const struct iovec *buffers, int count) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
