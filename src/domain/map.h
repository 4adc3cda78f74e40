#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "domain/domain_tree.h"
#include "platform/expiring_cache.h"
#include "pool/handles.h"

namespace drovane::domain {

// Remembers answers. The lock is not held during a search, so a slow directory delays only those who need it.
class AnswerCache {
 public:
  explicit AnswerCache(std::chrono::seconds lifetime) : answers_(kCapacity, lifetime) {}

  template <typename Search>
  Located find_or(const std::string& key, Search search) {
    std::unique_lock lock(mutex_);
    if (const Located* known = answers_.find(key)) return *known;
    lock.unlock();

    Located answer = search();
    if (!answer.failed()) {
      lock.lock();
      answers_.add(key, answer);
    }
    return answer;
  }

 private:
  static constexpr int kCapacity = 16384;

  std::mutex mutex_;
  ExpiringCache<std::string, Located> answers_;
};

}  // namespace drovane::domain

struct DomainMap {
 public:
  // `own_pool` is null, or takes the place of the one in `parameters`.
  DomainMap(const DmapParameters& parameters, drovane::pool::PoolHandle own_pool);

  drovane::domain::Located by_name(std::string_view name);
  drovane::domain::Located by_dn(std::string_view dn);

 private:
  const drovane::pool::PoolHandle own_pool_;
  drovane::domain::DomainTree tree_;
  drovane::domain::AnswerCache names_;
  drovane::domain::AnswerCache bases_;
};
