#include <drovane/platform/digest_cache.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "support/child_process.h"

namespace {

// The data of an entry is one letter.
std::string released;

class Cache {
 public:
  Cache(int size, int lifetime) : cache_(digestcache_new(size, lifetime, release)) { released.clear(); }
  ~Cache() { digestcache_delete(cache_); }

  void add(int key, const char* letter) {
    digestcache_add(cache_, digest(key).data(), const_cast<char*>(letter));
  }
  int remove(int key) { return digestcache_remove(cache_, digest(key).data()); }

  std::string find(int key) {
    void* data = nullptr;
    return digestcache_find(cache_, digest(key).data(), &data) == 0 ? static_cast<char*>(data) : "";
  }

 private:
  static void release(void* data) { released += static_cast<char*>(data); }

  static std::array<unsigned char, DIGESTCACHE_DIGEST_SIZE> digest(int key) {
    std::array<unsigned char, DIGESTCACHE_DIGEST_SIZE> bytes{};
    bytes.back() = static_cast<unsigned char>(key);
    return bytes;
  }

  DigestCache* cache_;
};

TEST(DigestCache, ReleasesWhatItEvictsReplacesRemovesOrStillHolds) {
  {
    Cache cache(2, 900);
    cache.add(1, "a");
    cache.add(2, "b");
    EXPECT_EQ(cache.find(1), "a");
    cache.add(3, "c");
    EXPECT_EQ(released, "b");
    EXPECT_EQ(cache.find(2), "");

    cache.add(3, "d");
    EXPECT_EQ(released, "bc");
    EXPECT_EQ(cache.find(1) + cache.find(3), "ad");

    EXPECT_EQ(cache.remove(1), 0);
    EXPECT_EQ(cache.remove(1), DIGESTCACHE_ABSENT);
  }
  EXPECT_EQ(released, "bcad");
}

TEST(DigestCache, AnEntryExpiresHoweverOftenItIsUsed) {
  Cache cache(2, 1);
  const auto start = std::chrono::steady_clock::now();
  cache.add(1, "a");
  EXPECT_TRUE(drovane::test::eventually([&] { return cache.find(1).empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(released, "a");
}

TEST(DigestCache, HoldsNothingWithoutSizeOrLifetime) {
  for (const auto& [size, lifetime] : {std::pair{0, 900}, {10, 0}, {-1, 900}, {10, -1}}) {
    Cache cache(size, lifetime);
    cache.add(1, "a");
    EXPECT_EQ(released, "a");
    EXPECT_EQ(cache.find(1), "");
  }
}

}  // namespace
