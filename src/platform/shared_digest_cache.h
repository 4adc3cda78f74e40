#pragma once

#include <drovane/platform/digest_cache.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/expiring_cache.h"
#include "platform/md5.h"

namespace drovane {

// A cache for any number of threads. A record outlives its entry for as long as a caller holds it. With
// T = void it is a set of keys.
template <typename Key, typename T, typename Hash = std::hash<Key>>
class SharedCache {
 public:
  using Record = std::shared_ptr<const T>;

  // It holds nothing unless both are positive.
  SharedCache(int size, int lifetime_seconds) {
    cache_.emplace(size, std::chrono::seconds(lifetime_seconds));
  }

  // Null when the key is absent.
  Record find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const Record* record = cache_->find(key);
    return record ? *record : nullptr;
  }

  bool contains(const Key& key) {
    const std::lock_guard lock(mutex_);
    return cache_->find(key) != nullptr;
  }

  void add(const Key& key, Record record = nullptr) {
    const std::lock_guard lock(mutex_);
    cache_->add(key, std::move(record));
  }

  // 0 or DIGESTCACHE_ABSENT.
  int remove(const Key& key) {
    const std::lock_guard lock(mutex_);
    return cache_->remove(key) ? 0 : DIGESTCACHE_ABSENT;
  }

  // Removes the entries whose records `match`, in time proportional to the number of entries.
  template <typename Predicate>
  void remove_if(Predicate match) {
    const std::lock_guard lock(mutex_);
    cache_->remove_if([&match](const Record& record) { return record && match(*record); });
  }

  // Drops all entries and holds nothing from now on. Unlike destruction, it is safe while threads still run.
  void close() {
    const std::lock_guard lock(mutex_);
    cache_.emplace(0, std::chrono::seconds(0));
  }

 private:
  std::mutex mutex_;
  std::optional<ExpiringCache<Key, Record, Hash>> cache_;
};

// Keyed by digests of what must not be kept, such as passwords.
template <typename T = void>
using SharedDigestCache = SharedCache<Md5Digest, T, Md5DigestHash>;

}  // namespace drovane
