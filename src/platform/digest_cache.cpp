/*
 * Offers C callers a cache from MD5 digests to data pointers, with a limited size and lifetime.
 * The digest bytes are copied into the key, and each entry owns its data through a pointer that
 * carries the release function.
 */
#include <drovane/platform/digest_cache.h>

#include <array>
#include <cstring>
#include <memory>

#include "base/assertion.h"
#include "platform/expiring_cache.h"
#include "platform/md5.h"

namespace drovane {
namespace {

using Digest = Md5Digest;
static_assert(std::tuple_size_v<Digest> == DIGESTCACHE_DIGEST_SIZE);

Digest to_digest(const unsigned char* bytes) {
  Digest digest;
  std::memcpy(digest.data(), bytes, digest.size());
  return digest;
}

// The function may be null, and then the data is left alone.
struct ReleaseHook {
  DigestCacheReleaseProc release;

  void operator()(void* data) const {
    if (release) release(data);
  }
};

}  // namespace
}  // namespace drovane

using namespace drovane;

struct DigestCache {
  DigestCache(int size, std::chrono::seconds lifetime, DigestCacheReleaseProc release)
      : hook{release}, entries(size, lifetime) {}

  ReleaseHook hook;
  ExpiringCache<Digest, std::unique_ptr<void, ReleaseHook>, Md5DigestHash> entries;
};

// The lifetime is in seconds.
DigestCache* digestcache_new(int size, int lifetime, DigestCacheReleaseProc release) noexcept {
  return std::make_unique<DigestCache>(size, std::chrono::seconds(lifetime), release).release();
}

// Also releases the data of the entries that are still there.
void digestcache_delete(DigestCache* cache) noexcept { delete cache; }

int digestcache_find(DigestCache* cache, const unsigned char* digest, void** data) noexcept {
  DROVANE_ASSERT(cache && digest);
  const auto* entry = cache->entries.find(to_digest(digest));
  if (!entry) return DIGESTCACHE_ABSENT;
  // The cache still owns the data, so the pointer is good only while the entry lasts.
  if (data) *data = entry->get();
  return 0;
}

// Hands the data over to the cache: the caller must not release it afterwards.
void digestcache_add(DigestCache* cache, const unsigned char* digest, void* data) noexcept {
  DROVANE_ASSERT(cache && digest);
  cache->entries.add(to_digest(digest), {data, cache->hook});
}

int digestcache_remove(DigestCache* cache, const unsigned char* digest) noexcept {
  DROVANE_ASSERT(cache && digest);
  return cache->entries.remove(to_digest(digest)) ? 0 : DIGESTCACHE_ABSENT;
}
