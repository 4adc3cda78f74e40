/*
 * Drives the in-memory configuration cache through its C interface: values and flags go in
 * directly or through file drivers, and come out through getters, listings and a scan. The fixture
 * gives every test a fresh cache and a temporary directory. An option set directly can be read at
 * once, while the files added as drivers are read by config_fetch, in the order in which they were
 * added.
 */
#include <drovane/config_file.h>
#include <gmock/gmock.h>

#include "support/allocation_counter.h"
#include "support/c_results.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::HasSubstr;

class Cache : public ::testing::Test {
 protected:
  // The destructor body runs before the members are destroyed, so the drivers' files still exist
  // while the cache is released.
  ~Cache() override { config_freecache(cache_); }

  int set(const char* name, const char* value, int clear = 0, int flags = 0) {
    // The array ends with a null pointer. A null value therefore gives an empty list, not a null
    // list, and the option exists without a value.
    const char* values[] = {value, nullptr};
    return config_set_values(cache_, name, values, clear, flags);
  }

  void add_file(const std::string& text, const char* pattern = nullptr) {
    // The counter names the files 0, 1, 2 and so on, so a later driver never overwrites the file
    // of an earlier one.
    const std::string path = directory_.write(std::to_string(files_++), text);
    config_adddriver(cache_, pattern, config_readdriver_fileinit(path.c_str()));
  }

  template <typename List, typename... Arguments>
  Strings list(List function, Arguments... arguments) {
    // The count starts at -1 so that a function that leaves it alone fails the checks below.
    int count = -1;
    char** names = nullptr;
    EXPECT_EQ(function(cache_, arguments..., &count, &names), 0);
    // An empty result must be a null array with a count of 0, not an array that holds just its
    // terminator.
    EXPECT_EQ(names == nullptr, count == 0);
    const Strings strings = take_strings(names);
    EXPECT_EQ(count, std::ssize(strings));
    return strings;
  }

  ConfigCache* cache_ = config_newcache();
  TempDir directory_;
  int files_ = 0;
};

TEST_F(Cache, ConvertsTheFirstValueOrGivesTheFallback) {
  // 99 appears nowhere in the table as a converted value, so getting it back means that the getter
  // refused the text.
  constexpr int kNone = 99;
  const struct {
    const char* value;
    int number;
    int on;
  } cases[] = {
      {"42", 42, kNone},
      {"-7", -7, kNone},
      {"10x", 10, 1},
      {"0x1F", 0, 0},
      {"+5", kNone, kNone},
      {" 5", kNone, kNone},
      {"-x", kNone, kNone},
      {"", kNone, kNone},
      {"2147483648", kNone, kNone},
      {"-2147483648", INT32_MIN, kNone},
      {"yes", kNone, 1},
      {"True", kNone, 1},
      {"ON", kNone, 1},
      {"on", kNone, 1},
      {"No", kNone, 0},
      {"false", kNone, 0},
      {"OFF", kNone, 0},
      {"off", kNone, 0},
      {"Yes", kNone, kNone},
      {"On", kNone, kNone},
  };
  // Digits at the start are enough for a number: "10x" gives 10 and "0x1F" gives 0, but a plus
  // sign or a leading blank is refused. 2147483648 is one above the int range and gives the
  // fallback instead of wrapping. The switch accepts certain spellings, not any mix of case: "yes"
  // and "True" count, "Yes" and "On" do not.
  for (const auto& c : cases) {
    set("a", c.value);
    EXPECT_EQ(config_get_int(cache_, "a", kNone), c.number) << c.value;
    EXPECT_EQ(config_get_switch(cache_, "a", kNone), c.on) << c.value;
  }
}

TEST_F(Cache, GivesTheFallbackWithoutACacheAnOptionOrAValue) {
  set("Absent", "other case");
  set("empty", nullptr);
  // The three rows are no cache, no such option (names are case-sensitive, so "Absent" does not
  // answer for "absent") and an option without a value. The getters treat them alike; the result
  // of config_get_flags tells them apart.
  const struct {
    ConfigCache* cache;
    const char* name;
    int flags_result;
  } cases[] = {
      {nullptr, "a", CONFIG_ERR_NO_CACHE}, {cache_, "absent", CONFIG_ERR_NO_OPTION}, {cache_, "empty", 0}};
  for (const auto& [cache, name, flags_result] : cases) {
    EXPECT_STREQ(config_get_string(cache, name, "fallback"), "fallback");
    EXPECT_EQ(take_string(config_get_stringcopy(cache, name, "fallback")), "fallback");
    EXPECT_EQ(config_get_stringcopy(cache, name, nullptr), nullptr);
    EXPECT_EQ(config_get_multistringcopy(cache, name), nullptr);
    EXPECT_EQ(config_get_int(cache, name, 3), 3);
    // Starting from -1 shows that the output is set to 0 even when the call reports an error.
    int flags = -1;
    EXPECT_EQ(config_get_flags(cache, name, &flags), flags_result);
    EXPECT_EQ(flags, 0);
  }
}

TEST_F(Cache, WritesANonRefreshableOptionOnlyWhenTheFlagIsCleared) {
  StderrCapture log;
  set("a", "first", 0, CONFIG_FLAG_NOTREFRESHABLE);
  EXPECT_EQ(set("a", "refused", 0, CONFIG_FLAG_REQUIRED), CONFIG_ERR_NOT_REFRESHABLE);
  EXPECT_THAT(
      log.take(),
      HasSubstr("func=_config_set; error=not permitted to modify nonrefreshable configuration option"));
  EXPECT_STREQ(config_get_string(cache_, "a", nullptr), "first");

  // Naming the flag both to clear and to set permits the write and leaves the option protected
  // again afterwards.
  EXPECT_EQ(set("a", "second", CONFIG_FLAG_NOTREFRESHABLE, CONFIG_FLAG_NOTREFRESHABLE), 0);
  // An empty list succeeds but does not erase the held value, which is still "second" below.
  EXPECT_EQ(set("a", nullptr, CONFIG_FLAG_NOTREFRESHABLE, CONFIG_FLAG_NOTREFRESHABLE), 0);
  // With CONFIG_FLAGS_ONLY in place of the values, a flag can be added to a protected option
  // without clearing its protection.
  EXPECT_EQ(config_set_values(cache_, "a", CONFIG_FLAGS_ONLY, 0, 64), 0);
  EXPECT_STREQ(config_get_string(cache_, "a", nullptr), "second");
  int flags = 0;
  config_get_flags(cache_, "a", &flags);
  EXPECT_EQ(flags, CONFIG_FLAG_NOTREFRESHABLE | 64);
}

TEST_F(Cache, WithTheCheckOnAPlainReadOfARefreshableValueStopsTheProcess) {
  set("fixed", "1", 0, CONFIG_FLAG_NOTREFRESHABLE);
  set("loose", "2");
  set("empty", nullptr);
  // From here on, a plain read hands out a pointer only for a value that no refresh can replace;
  // "empty" passes because it has no value to hand out.
  config_setoption(cache_, 0, CONFIG_CACHE_CHECK);
  EXPECT_STREQ(config_get_string(cache_, "fixed", nullptr), "1");
  EXPECT_EQ(config_get_string(cache_, "empty", nullptr), nullptr);
  // The death test runs the read in a child process, so the cache of this process survives for the
  // destructor to free.
  EXPECT_DEATH(config_get_string(cache_, "loose", nullptr),
               "Critical: func=config_get_string; error=unsafe access of configuration option; option=loose\n"
               "Assertion failed: .*CONFIG_CACHE_CHECK.*config");
}

TEST_F(Cache, LaterDriversWinWithinTheirPatternAndAFailureStopsTheFetch) {
  const StderrCapture log;
  add_file("a.x = 1\nb.x = 1\n");
  // The pattern lets a.x = 2 through and drops b.x = 2. The last line then fails the read, but a.x
  // keeps the value that was read before it.
  add_file("a.x = 2\nb.x = 2\n#broken\n", "a.*");
  add_file("c.x = 3\n", "");
  EXPECT_EQ(config_fetch(cache_), CONFIG_FILE_ERR_READ);
  EXPECT_EQ(config_get_int(cache_, "a.x", 0), 2);
  EXPECT_EQ(config_get_int(cache_, "b.x", 0), 1);
  EXPECT_EQ(config_get_int(cache_, "c.x", 0), 0);

  // The second file is still broken, so a result of 0 shows that this call does not read it again
  // but goes on to the third.
  EXPECT_EQ(config_fetch(cache_), 0);
  EXPECT_EQ(config_get_int(cache_, "c.x", 0), 3);
}

TEST_F(Cache, ListsKeysAndChildrenInOrder) {
  for (const char* name : {"service.pop.enable", "service.imap.port", "service.imap.enable", "service.imap",
                           "service.imap-x.y", "services.x", "service", "*.flags"}) {
    set(name, "1");
  }
  EXPECT_EQ(list(config_get_keys, "*.enable"), (Strings{"service.imap.enable", "service.pop.enable"}));
  // A stored name may itself hold a wildcard: "*.flags" answers for a.b.flags.
  EXPECT_EQ(list(config_get_keys, "a.b.flags"), Strings{"*.flags"});
  EXPECT_EQ(list(config_get_keys, "nothing"), Strings{});
  // With 1 the listing gives children that have further levels below them, with 0 those that are
  // options themselves. A hyphen sorts before a dot, so service.imap-x.y precedes
  // service.imap.enable and imap-x comes before imap, which is listed once despite its two keys.
  EXPECT_EQ(list(config_get_child, "service", 1), (Strings{"imap-x", "imap", "pop"}));
  EXPECT_EQ(list(config_get_child, "service.", 0), Strings{"imap"});
  EXPECT_EQ(list(config_get_child, nullptr, 1), (Strings{"*", "service", "services"}));
}

TEST_F(Cache, AScanEndsAtTheFirstNonZeroResult) {
  // The names go in backwards, so the order seen below comes from the cache and not from the
  // insertion.
  for (const char* name : {"x.c", "x.b", "x.a", "w"}) set(name, name);
  Strings seen;
  const auto visit = [](ConfigCache*, const char*, const char* const* values, int, void* argument) {
    // emplace_back returns the new element, so x.b is recorded before the 7 ends the scan; x.c is
    // never visited.
    return static_cast<Strings*>(argument)->emplace_back(values[0]) == "x.b" ? 7 : 0;
  };
  EXPECT_EQ(config_scan_config(cache_, visit, "x.*", &seen), 7);
  EXPECT_EQ(seen, (Strings{"x.a", "x.b"}));
}

TEST_F(Cache, TheNonCopyingGettersAllocateNothing) {
  // A getter that built a std::string from this name would have to allocate, and the counter would
  // see it.
  const char* name = "an.option.whose.name.is.too.long.for.a.small.string";
  set(name, "1");
  const auto read = [&] {
    int flags = 0;
    config_get_string(cache_, name, nullptr);
    config_get_int(cache_, name, 0);
    config_get_switch(cache_, name, 0);
    config_get_flags(cache_, name, &flags);
  };
  EXPECT_EQ(count_allocations(read), 0U);
  // The copying getter serves as the counter-check: it shows that the counter does notice
  // allocations.
  EXPECT_GT(count_allocations([&] { free(config_get_stringcopy(cache_, name, nullptr)); }), 0U);
}

}  // namespace
}  // namespace drovane::test
