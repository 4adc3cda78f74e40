/*
 * Pins down the grammar of the configuration file, its error messages and the kinds of file that
 * the reader accepts. Most of it goes through parse, which writes a text to disk, loads it into a
 * cache and copies the options into a map. The remaining tests call the read driver and the
 * single-key lookup directly.
 */
#include <drovane/config_file.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>

#include "support/c_results.h"
#include "support/files.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using Parsed = std::map<std::string, Strings>;

class ConfigFile : public ::testing::Test {
 protected:
  // A refused text gives nullopt, which is distinct from the empty map of a valid text without
  // options. The values are copied into the map before the cache that holds them is freed.
  std::optional<Parsed> parse(const std::string& text) {
    ConfigCache* cache = config_newcache_fromfile(directory_.write("msg.conf", text).c_str(), nullptr);
    if (!cache) return std::nullopt;
    Parsed parsed;
    const auto collect = [](ConfigCache*, const char* name, const char* const* values, int, void* result) {
      (*static_cast<Parsed*>(result))[name] = to_strings(values);
      // A non-zero result would end the scan at the first option.
      return 0;
    };
    config_scan_config(cache, collect, nullptr, &parsed);
    config_freecache(cache);
    return parsed;
  }

  TempDir directory_;
  StderrCapture log_;
};

TEST_F(ConfigFile, AcceptsEveryFormOfTheGrammar) {
  // 511 characters is the longest name accepted; the error table below shows 512 being refused.
  const std::string longest(511, 'n');
  // Empty values vanish, quoted or not, so 1, 2,3 ,, "" ,4 gives four values. A line that begins
  // with a blank continues the list if it brings a comma or the line before ended with one; x,
  // followed by an unindented b = y starts a new option. The last assignment of a name wins, but
  // one without values does not erase what was set before.
  const std::pair<std::string, Parsed> cases[] = {
      {"", {}},
      {"! a\rb\r\n\n \t\n\r\na=1\n!end", {{"a", {"1"}}}},
      {"a = 1, 2,3 ,, \"\" ,4", {{"a", {"1", "2", "3", "4"}}}},
      {"a = \"1 2,\\\"\\\\\\n\\r\\t\"\n", {{"a", {"1 2,\"\\\n\r\t"}}}},
      {"a = !=;*\xe9", {{"a", {"!=;*\xe9"}}}},
      {"a = x\n ,y\r\n\t, z\n  ", {{"a", {"x", "y", "z"}}}},
      {"a = x\r\n\r \r\n", {{"a", {"x"}}}},
      {"a = 1\n\n \t\nb = 2\r\n\r\n \r\n", {{"a", {"1"}}, {"b", {"2"}}}},
      {"a = x,\n  y", {{"a", {"x", "y"}}}},
      {"a = x,\nb = y", {{"a", {"x"}}, {"b", {"y"}}}},
      {"a = \"\"\nb =\nc =", {}},
      {"a = 1\nA = 3\na = 2\na =\n", {{"a", {"2"}}, {"A", {"3"}}}},
      {"x;lang-fr\t=\ty", {{"x;lang-fr", {"y"}}}},
      {longest + "=1", {{longest, {"1"}}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text), expected) << text;
}

TEST_F(ConfigFile, ReportsEachErrorInItsOwnWords) {
  // After "line=" comes the offending line, after "data=" the text from the point where reading
  // stopped: for 1,"x\q" that is the second value with its opening quote. An overlong name is cut
  // to 79 characters. A line holding just a blank, right after a value, counts as a broken
  // continuation if more text follows, whereas a fully empty line closes the option first.
  const std::pair<std::string, std::string> cases[] = {
      {"  ! comment\n", "bad comment line; line=  ! comment"},
      {"\n  ", "bad comment line; line=  "},
      {"\rx", "bad comment line; line="},
      {"\f\n", "bad comment line; line=\f"},
      {"# comment\r\n", "option name contains illegal character; line=# comment"},
      {"x;fr = y", "option name contains illegal character; line=x;fr = y"},
      {"x;lang- = y", "option name contains illegal character; line=x;lang- = y"},
      {std::string(512, 'n') + "=1",
       "option name is too long; line=" + std::string(79, 'n') + ": maxoptionnamelength=512"},
      {"a=1\nabc", "option name not followed by =value; line=abc"},
      {"a b = 1", "option name should be followed by '='; line=a b = 1"},
      {"a ", "option name should be followed by '='; line=a "},
      {"a = \"x\ty\"", "error in reading value; data=\"x\ty\""},
      {"a = 1,\"x\\q\"", "error in reading value; data=\"x\\q\""},
      {"a = \"x\\", "error in reading value; data=\"x\\"},
      {"a = \"x\0\""s, "error in reading value; data=\"x"},
      {"a =\n  x", "invalid value list separator; data=x"},
      {"a = 1\n \nb = 2", "invalid value list separator; data="},
      // After an empty line, a line that begins with a blank continues nothing.
      {"a = x\n\n ,y\n", "bad comment line; line= ,y"},
      {"a = x\r\n\r\n\t, z", "bad comment line; line=\t, z"},
      {"a = x\n\n  y\n", "bad comment line; line=  y"},
      {"a = x\n\n   ", "bad comment line; line=   "},
      {"a = x,\n\n  y", "bad comment line; line=  y"},
      {"a = 1 2\n", "unexpected character after value; data=2"},
      {"a = x\\y", "unexpected character after value; data=\\y"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(parse(text), std::nullopt) << text;
    // The line feed is part of the match, so nothing may follow the message; whatever stands
    // before it is left open.
    EXPECT_THAT(log_.take(),
                EndsWith("General Error: func=_configdrv_file_readoption; error=" + message + "\n"));
  }
}

TEST_F(ConfigFile, AnyBytesGiveOptionsOrOneErrorLine) {
  // The s suffix on "\0" makes a string of one zero byte; a plain literal would end there and give
  // an empty piece.
  const Strings pieces = {"a",  "a=", "=", " ", "\t",     "\n",  "\r",  ",",
                          "\"", "\\", "!", ";", ";lang-", "\0"s, "\xff"};
  // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 random(1);
  for (int round = 0; round < 1000; ++round) {
    // Starting with "a=" takes the random pieces, at most 11 of them, straight into the parsing of
    // values.
    std::string text = "a=";
    for (auto count = random() % 12; count > 0; --count) text += pieces[random() % pieces.size()];
    const bool accepted = parse(text).has_value();
    // The count covers line feeds in the message itself, so text quoted from the file may not
    // bring in one of its own.
    EXPECT_EQ(std::ranges::count(log_.take(), '\n'), accepted ? 0 : 1) << text;
  }
}

TEST_F(ConfigFile, AFetchOutlivesTheTruncationOfItsFile) {
  // Not const, because the callback's argument needs a modifiable pointer from data().
  std::string path = directory_.write("msg.conf", "a = 1\nb = 2\n");
  ConfigReadDriver* driver = config_readdriver_fileinit(path.c_str());
  const auto empty_the_file = [](void* file, const char*, const char* const*) {
    // Runs for the first option, while b is still to come. On a plain mapping, touching a page
    // beyond the new end of the file would raise SIGBUS, so the fetch may not depend on the file
    // once callbacks begin.
    return truncate(static_cast<const char*>(file), 0);
  };
  EXPECT_EQ(driver->fetch(driver, empty_the_file, path.data()), 0);
  driver->free(driver);
}

TEST_F(ConfigFile, ADriverNeedsAnExistingFile) {
  EXPECT_EQ(config_readdriver_fileinit(""), nullptr);
  EXPECT_THAT(log_.take(), HasSubstr("error=need config file path"));
  // A directory exists as a path but is reported as though there were no file.
  EXPECT_EQ(config_newcache_fromfile(directory_.path().c_str(), nullptr), nullptr);
  EXPECT_THAT(log_.take(), HasSubstr("filename=" + directory_.path() + "; error=file doesn't exist"));
}

// A FIFO would hold the start-up until somebody wrote to it, and a device would fill the memory.
TEST_F(ConfigFile, OnlyARegularFileIsRead) {
  const std::string fifo = directory_.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, "/dev/zero"s}) {
    EXPECT_EQ(config_newcache_fromfile(path.c_str(), nullptr), nullptr) << path;
    EXPECT_THAT(log_.take(), HasSubstr("error=unable to map config file; file=" + path)) << path;
    // The single-key lookup must refuse these paths as well, and it reports a failed fetch rather
    // than an absent file.
    char* value = nullptr;
    EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "a", &value), CONFIG_GETKEY_ERR_FETCH) << path;
  }
}

TEST_F(ConfigFile, OneKeyCanBeReadWithoutACache) {
  const std::string path = directory_.write("good", "a = 1\na = 2, 3\n");
  char* value = nullptr;
  EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "a", &value), 0);
  // The last assignment of "a" counts, and of its two values the first is returned.
  EXPECT_EQ(take_string(value), "2");
  // A key that the file does not contain is no error.
  EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "b", &value), 0);
  EXPECT_EQ(configdrvr_file_getkey(directory_.path("missing").c_str(), "a", &value),
            CONFIG_GETKEY_ERR_NO_FILE);
  // The good line a=1 comes first, but the broken line after it still makes the lookup fail.
  EXPECT_EQ(configdrvr_file_getkey(directory_.write("bad", "a=1\n#").c_str(), "a", &value),
            CONFIG_GETKEY_ERR_FETCH);
  // take_string got a copy of the pointer, so value kept the old address until a later call
  // cleared it.
  EXPECT_EQ(value, nullptr);
}

}  // namespace
}  // namespace drovane::test
