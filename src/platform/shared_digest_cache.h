#pragma once

#include <drovane/platform/digest_cache.h>

#include <memory>
#include <mutex>

#include "base/handle.h"
#include "platform/md5.h"

namespace drovane {

// A digest cache for any number of threads. A record outlives its entry for as long as a caller holds it.
// With T = void it is a set of keys.
template <typename T = void>
class SharedDigestCache {
 public:
  using Record = std::shared_ptr<const T>;

  SharedDigestCache(int size, int lifetime_seconds)
      : cache_(digestcache_new(size, lifetime_seconds, release)) {}

  // Null when the key is absent.
  Record find(const Md5Digest& key) {
    const std::lock_guard lock(mutex_);
    void* data = nullptr;
    digestcache_find(cache_.get(), key.data(), &data);
    return data ? *static_cast<Record*>(data) : nullptr;
  }

  bool contains(const Md5Digest& key) {
    const std::lock_guard lock(mutex_);
    return digestcache_find(cache_.get(), key.data(), nullptr) == 0;
  }

  void add(const Md5Digest& key, Record record = nullptr) {
    auto data = record ? std::make_unique<Record>(std::move(record)) : nullptr;
    const std::lock_guard lock(mutex_);
    digestcache_add(cache_.get(), key.data(), data.release());
  }

  // 0 or DIGESTCACHE_ABSENT.
  int remove(const Md5Digest& key) {
    const std::lock_guard lock(mutex_);
    return digestcache_remove(cache_.get(), key.data());
  }

  // Drops all entries and holds nothing from now on. Unlike destruction, it is safe while threads still run.
  void close() {
    const std::lock_guard lock(mutex_);
    cache_.reset(digestcache_new(0, 0, release));
  }

 private:
  static void release(void* data) noexcept { delete static_cast<Record*>(data); }

  std::mutex mutex_;
  Handle<DigestCache, digestcache_delete> cache_;
};

}  // namespace drovane
