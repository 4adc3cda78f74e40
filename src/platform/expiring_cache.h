#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace drovane {

// A bounded map whose entries expire a fixed time after they were added. When it is full, the least recently
// used entry goes. Every operation takes constant time. It has no lock.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class ExpiringCache {
 public:
  // It holds nothing unless both are positive.
  ExpiringCache(int capacity, std::chrono::seconds lifetime)
      : capacity_(lifetime.count() > 0 ? static_cast<size_t>(std::max(capacity, 0)) : 0),
        lifetime_(lifetime) {}
  ExpiringCache(const ExpiringCache&) = delete;
  ExpiringCache& operator=(const ExpiringCache&) = delete;

  // The value lasts until the next call. Finding an entry does not prolong its life.
  const Value* find(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    const Position entry = found->second;
    if (Clock::now() >= entry->expiry) {
      erase(entry);
      return nullptr;
    }
    by_recency_.splice(by_recency_.begin(), by_recency_, entry);
    return &entry->value;
  }

  void add(const Key& key, Value value) {
    if (capacity_ == 0) return;
    remove(key);
    if (index_.size() == capacity_) erase(std::prev(by_recency_.end()));
    by_recency_.push_front({key, std::move(value), Clock::now() + lifetime_});
    index_.emplace(key, by_recency_.begin());
  }

  bool remove(const Key& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return false;
    erase(found->second);
    return true;
  }

  // Removes every entry whose value `matches`, in time proportional to the number of entries.
  template <typename Predicate>
  void remove_if(Predicate matches) {
    for (auto entry = by_recency_.begin(); entry != by_recency_.end();) {
      const Position current = entry++;
      if (matches(std::as_const(current->value))) erase(current);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Key key;
    Value value;
    Clock::time_point expiry;
  };
  using Position = typename std::list<Entry>::iterator;

  void erase(Position entry) {
    index_.erase(entry->key);
    by_recency_.erase(entry);
  }

  const size_t capacity_;
  const std::chrono::seconds lifetime_;
  std::list<Entry> by_recency_;
  std::unordered_map<Key, Position, Hash> index_;
};

}  // namespace drovane
