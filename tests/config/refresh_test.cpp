/*
 * These tests load a cache from a file, change the file and check what a refresh replaces, keeps
 * and reports. The fixture holds one directory and one cache for each test: load() has to come
 * first, since refresh() rewrites the same file and reads it into that cache. The last tests add a
 * driver that reads the cache while filling it, and threads that scan during refreshes.
 */
#include <drovane/config_file.h>
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/c_results.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

class ConfigRefresh : public ::testing::Test {
 protected:
  // This body runs before the members are destroyed, so the directory still exists while the cache
  // is freed.
  ~ConfigRefresh() override { config_freecache(cache_); }

  void load(const std::string& text) {
    cache_ = config_newcache_fromfile(directory_.write("msg.conf", text).c_str(), nullptr);
  }

  int refresh(const std::string& text) {
    directory_.write("msg.conf", text);
    return config_refresh(cache_);
  }

  const char* get(const char* name) { return config_get_string(cache_, name, nullptr); }

  TempDir directory_;
  ConfigCache* cache_ = nullptr;
};

TEST_F(ConfigRefresh, ReplacesOnlyRefreshableOptionsThatCameFromADriver) {
  load("loose = old\nfixed = old\nown = old\ngone = old\n");
  const char* own[] = {"mine", nullptr};
  // A value set by the program makes the option its own, so the file no longer replaces it. Flags
  // alone do not: "loose" is still refreshed. "flagged" has no value from the file at this point
  // and stays without one.
  config_set_values(cache_, "own", own, 0, 0);
  config_set_values(cache_, "fixed", CONFIG_FLAGS_ONLY, 0, CONFIG_FLAG_NOTREFRESHABLE);
  config_set_values(cache_, "loose", CONFIG_FLAGS_ONLY, 0, CONFIG_FLAG_REQUIRED);
  config_set_values(cache_, "flagged", CONFIG_FLAGS_ONLY, 0, CONFIG_FLAG_REQUIRED);
  const char* fixed = get("fixed");

  ASSERT_EQ(refresh("loose = new\nfixed = new\nown = new\nflagged = new\nadded = new\n"), 0);
  EXPECT_STREQ(get("loose"), "new");
  EXPECT_STREQ(get("added"), "new");
  EXPECT_STREQ(get("own"), "mine");
  // Compares the pointers, not the text: a pointer to a value that is not refreshed stays good
  // across refreshes.
  EXPECT_EQ(get("fixed"), fixed);
  EXPECT_EQ(get("flagged"), nullptr);
  EXPECT_EQ(get("gone"), nullptr);
  int flags = 0;
  config_get_flags(cache_, "loose", &flags);
  EXPECT_EQ(flags, CONFIG_FLAG_REQUIRED);

  // "added" was taken up as a new name, but a name that an earlier refresh dropped does not come
  // back.
  ASSERT_EQ(refresh("gone = back\n"), 0);
  EXPECT_EQ(get("gone"), nullptr);
  EXPECT_STREQ(fixed, "old");
}

TEST_F(ConfigRefresh, KeepsTheOldValuesWhenTheFileIsBrokenOrGone) {
  StderrCapture log;
  load("a = old\n");
  config_refresh_notify(
      cache_, [](void*, ConfigCache*) { ADD_FAILURE(); }, nullptr, nullptr);
  // The first line is good, yet nothing of a broken file may be taken over.
  EXPECT_EQ(refresh("a = new\n#"), CONFIG_ERR_REFRESH_FAILED);
  std::filesystem::remove(directory_.path("msg.conf"));
  // Calls the library directly, since the fixture's refresh() would write the file again.
  EXPECT_EQ(config_refresh(cache_), CONFIG_ERR_REFRESH_FAILED);
  EXPECT_THAT(log.take(), ::testing::HasSubstr("msg.conf; syserror=No such file or directory"));
  EXPECT_STREQ(get("a"), "old");
}

TEST_F(ConfigRefresh, RunsTheCallbacksInOrderOnTheNewValues) {
  static Strings calls;
  const auto record = [](void* name, ConfigCache* cache) {
    calls.push_back(static_cast<char*>(name) + std::to_string(config_get_int(cache, "a", 0)));
  };
  load("a = 0\n");
  char first_name[] = "A";
  char second_name[] = "B";
  ConfigNotify* first = nullptr;
  config_refresh_notify(cache_, record, first_name, &first);
  config_refresh_notify(cache_, record, second_name, nullptr);

  refresh("a = 1\n");
  // Only "B" is left for the second refresh, hence "B2" without "A2". The digit is read inside the
  // callback, so the new values are already in place by then.
  config_refresh_notify_cancel(first);
  refresh("a = 2\n");
  EXPECT_EQ(calls, (Strings{"A1", "B1", "B2"}));
}

// The logger reads the configuration when it starts a file, and drivers log.
TEST_F(ConfigRefresh, ADriverCanReadTheCacheThatItFills) {
  struct Counting : ConfigReadDriver {
    ConfigCache* cache;
  };
  const auto fetch = [](ConfigReadDriver* self, ConfigFetchProc proc, void* context) {
    // Each fetch reads the value of the last one: 0 by default gives 1, and the refresh makes it
    // 2. A lock held against readers during a fetch would block here.
    const std::string next = std::to_string(config_get_int(static_cast<Counting*>(self)->cache, "n", 0) + 1);
    const char* values[] = {next.c_str(), nullptr};
    return proc(context, "n", values);
  };
  load("");
  // Static, because the cache keeps using the driver until the fixture frees it, after the test
  // body has ended.
  static Counting driver{{fetch, [](ConfigReadDriver*) {}}, cache_};
  config_adddriver(cache_, nullptr, &driver);
  EXPECT_EQ(config_fetch(cache_), 0);
  EXPECT_EQ(config_refresh(cache_), 0);
  EXPECT_STREQ(get("n"), "2");
}

TEST_F(ConfigRefresh, ConcurrentReadersSeeOneWholeGeneration) {
  const auto generation = [](int number) {
    const std::string text = std::to_string(number);
    return "a = " + text + "\nb = " + text + "\n";
  };
  const auto collect = [](ConfigCache* cache, const char* name, const char* const* values, int, void* seen) {
    // A read inside a scan may already see a newer generation, but never an older one, as the
    // numbers only rise.
    EXPECT_GE(std::stoi(*take_string(config_get_stringcopy(cache, name, nullptr))), std::stoi(values[0]));
    static_cast<Strings*>(seen)->emplace_back(values[0]);
    return 0;
  };
  load(generation(0));
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        Strings seen;
        config_scan_config(cache_, collect, nullptr, &seen);
        // Both options carry the same number in each generation, so a difference means that the
        // scan mixed two.
        ASSERT_EQ(seen.at(0), seen.at(1));
      }
    });
  }
  // When the test ends, the jthreads are stopped and joined before the fixture frees the cache
  // they read.
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(refresh(generation(i)), 0);
}

}  // namespace
}  // namespace drovane::test
