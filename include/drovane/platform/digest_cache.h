/* A bounded cache of data under 16-byte digests. Entries expire a fixed time after they were added; when the
 * cache is full, the least recently used one goes. Every operation takes constant time.
 *
 * A cache has no lock: the caller serialises all calls on it, digestcache_find() included. */
#ifndef DROVANE_PLATFORM_DIGEST_CACHE_H
#define DROVANE_PLATFORM_DIGEST_CACHE_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

#define DIGESTCACHE_DIGEST_SIZE 16

/* The result for a digest that the cache does not hold. */
enum { DIGESTCACHE_ABSENT = -1 };

typedef struct DigestCache DigestCache;

/* Receives an entry's data, unless that is NULL, when the cache lets go of it for whatever reason. It must
 * not use the cache. */
typedef void (*DigestCacheReleaseProc)(void *data);

/* A cache of at most `size` entries that live `lifetime` seconds, whatever happens to the time of day. Unless
 * both are positive it holds nothing. `release` may be NULL. */
DROVANE_API DigestCache *digestcache_new(int size, int lifetime,
                                         DigestCacheReleaseProc release) DROVANE_NOEXCEPT;

/* Releases the cache and its entries. Accepts NULL. */
DROVANE_API void digestcache_delete(DigestCache *cache) DROVANE_NOEXCEPT;

/* Returns 0 and, unless `data` is NULL, stores the entry's data, which stays the cache's; or returns
 * DIGESTCACHE_ABSENT. */
DROVANE_API int digestcache_find(DigestCache *cache, const unsigned char *digest,
                                 void **data) DROVANE_NOEXCEPT;

/* Hands `data` to the cache, which releases what it held under the digest before. A cache that holds nothing
 * releases `data` at once. */
DROVANE_API void digestcache_add(DigestCache *cache, const unsigned char *digest,
                                 void *data) DROVANE_NOEXCEPT;

/* Releases the entry and returns 0, or returns DIGESTCACHE_ABSENT. */
DROVANE_API int digestcache_remove(DigestCache *cache, const unsigned char *digest) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
