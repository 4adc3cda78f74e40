/*
 * Checks when a log file is moved aside, what the moved file is called and which old files are
 * then deleted. A rolled file is named imap, sequence number, creation time, joined by dots; the
 * tests seed such files with put, trigger a rollover by writing a line or by hvlog_rollover, and
 * compare the directory afterwards. The tables of cases empty the directory and open a separate
 * log for each case, so that no case inherits files or settings.
 */
#include <sys/stat.h>

#include "log_fixture.h"

namespace drovane::test {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A negative argument gives a time in the future.
std::string seconds_ago(time_t seconds) { return std::to_string(time(nullptr) - seconds); }

class Rollover : public LogFixture {
 protected:
  void put(const std::string& name, const std::string& contents) const {
    instance_.directory().write("log/" + name, contents);
  }

  // The number starts after "imap.", so "imap.6.1700000000" gives 6. Call this while no current
  // file exists: "imap" is too short for substr(5), which would throw.
  std::vector<int> sequences() const {
    std::vector<int> numbers;
    for (const std::string& name : files()) numbers.push_back(std::stoi(name.substr(5)));
    std::ranges::sort(numbers);
    return numbers;
  }
};

TEST_F(Rollover, MovesALargeFileAsideBeforeTheNextLine) {
  start({{"maxlogfilesize", "100"}});
  hvlog(nullptr, HVLOG_ERROR, "one");
  // A line written without the lock does not roll the file, so "two" still joins "one"; the next
  // line with the lock does.
  hvlog(nullptr, HVLOG_ERROR | HVLOG_NOLOCK, "two");
  const std::string header = texts()[0];
  hvlog(nullptr, HVLOG_ERROR, "three");

  // The rolled name carries the creation time from the header, the ten digits after the
  // parenthesis.
  const std::string rolled = "imap.1." + header.substr(header.find('(') + 1, 10);
  ASSERT_THAT(files(), ElementsAre("imap", rolled));
  EXPECT_THAT(texts(rolled), ElementsAre(header, "one", "two"));
  EXPECT_THAT(texts(), ElementsAre(StartsWith("Log created"), "three"));
}

TEST_F(Rollover, TakesTheAgeFromTheHeader) {
  const std::string old = seconds_ago(5000);
  // A header 5000 seconds old exceeds a limit of 4000 and the file rolls. A limit of 0 turns the
  // check off, and a time in the future or a missing header counts as not old.
  const struct {
    std::string contents;
    const char* rollover_time;
    Strings expected;
  } cases[] = {{"Log created (" + old + ")\n", "4000", {"imap", "imap.1." + old}},
               {"Log created (" + old + ")\n", "0", {"imap"}},
               {"Log created (" + seconds_ago(-5000) + ")\n", "4000", {"imap"}},
               {"no header (just text)\n", "4000", {"imap"}}};
  for (const auto& [contents, rollover_time, expected] : cases) {
    std::filesystem::remove_all(path("log"));
    put("imap", contents);
    LogSettings* log = start({{"rollovertime", rollover_time}}, hvlog_open());
    hvlog(log, HVLOG_ERROR, "x");
    EXPECT_EQ(files(), expected) << contents;
    hvlog_close(log);
  }
}

TEST_F(Rollover, OnRequestNeedsAFileWithContentsAndALogThatIsOn) {
  start();
  // There is no file yet, so nothing may be rolled. The null format after it leaves a file with
  // just the header, which the rollover under Nolog must not touch.
  hvlog_rollover(nullptr);
  hvlog(nullptr, HVLOG_NOLOCK, nullptr);
  configure(nullptr, {{"loglevel", "Nolog"}});
  hvlog_rollover(nullptr);
  EXPECT_THAT(texts(), ElementsAre(StartsWith("Log created")));

  configure(nullptr, {{"loglevel", "Emergency"}});
  hvlog_rollover(nullptr);
  // A header alone is enough contents to roll, and no new file is made until a line needs one.
  EXPECT_THAT(files(), ElementsAre(MatchesRegex(R"(imap\.1\.[0-9]+)")));
}

TEST_F(Rollover, IsNotRepeatedByAnotherWriter) {
  LogSettings* other = start({{"maxlogfilesize", "400"}}, hvlog_open());
  start({{"maxlogfilesize", "400"}});
  // Pads an empty string to 400 blanks, so this one line reaches the limit. The default log then
  // rolls the file, and the other log has to move on to the new file instead of rolling again.
  hvlog(other, HVLOG_ERROR, "%400s", "");
  hvlog(nullptr, HVLOG_ERROR, "rolls");
  hvlog(other, HVLOG_ERROR, "follows");
  EXPECT_THAT(files(), SizeIs(2));
  EXPECT_THAT(texts(), ElementsAre(_, "rolls", "follows"));
  hvlog_close(other);
}

TEST_F(Rollover, ThatFailsKeepsTheLineAndTheNumbering) {
  start({{"maxlogfilesize", "1"}});
  hvlog(nullptr, HVLOG_ERROR, "first");
  // With a limit of 1, each line asks for a rollover. Mode 0500 forbids renaming in the directory
  // and 0300 forbids listing it; both bind because the fixture is not root.
  for (const mode_t mode : {0500, 0300}) {
    chmod(path("log").c_str(), mode);
    hvlog(nullptr, HVLOG_ERROR, "%o", mode);
  }
  chmod(path("log").c_str(), 0700);
  EXPECT_THAT(texts(), ElementsAre(_, "first", "500", "300"));
  hvlog_rollover(nullptr);
  // The failed attempts used up no number, so the first success is still 1.
  EXPECT_THAT(sequences(), ElementsAre(1));
}

TEST_F(Rollover, ExpiresByCountAgeAndTotalSize) {
  // File i is i * 1000 seconds old and the current file becomes 6, each with 100 bytes. An expiry
  // of 2500 thus drops 3, 4 and 5, and a total of 300 keeps the three highest numbers. The newest
  // file stays even when it alone exceeds the total of 99. The value 4294967297 is 2^32 + 1, which
  // would shrink to 1 if cut to 32 bits.
  const struct {
    Pairs limits;
    std::vector<int> expected;
  } cases[] = {{{}, {1, 2, 3, 4, 5, 6}},
               {{{"maxlogfiles", "3"}}, {4, 5, 6}},
               {{{"maxlogfiles", "1"}}, {6}},
               {{{"expirytime", "2500"}}, {1, 2, 6}},
               {{{"expirytime", "2147483647"}}, {1, 2, 3, 4, 5, 6}},
               {{{"maxlogsize", "300"}}, {4, 5, 6}},
               {{{"maxlogsize", "99"}}, {6}},
               {{{"maxlogsize", "4294967297"}}, {1, 2, 3, 4, 5, 6}}};
  for (const auto& [limits, expected] : cases) {
    std::filesystem::remove_all(path("log"));
    const std::string contents(100, '.');
    put("imap", contents);
    // Written out of order, so that the order of creation does not match the numbers.
    for (const int i : {3, 1, 5, 2, 4})
      put("imap." + std::to_string(i) + "." + seconds_ago(i * 1000), contents);
    LogSettings* log = start(limits, hvlog_open());
    hvlog_rollover(log);
    EXPECT_EQ(sequences(), expected) << ::testing::PrintToString(limits);
    hvlog_close(log);
  }
}

TEST_F(Rollover, LeavesOtherNamesAlone) {
  // Near misses of the pattern: no number, no time, something after the time, an empty number,
  // another service. If they counted, the limit of one file would delete them and the new number
  // would be 8 instead of 1.
  const Strings others = {"imap.log", "imap.7", "imap.7.123x", "imap.7.123.gz", "imap..1", "imaps.7.123"};
  for (const std::string& name : others) put(name, "x");
  put("imap", "x");
  start({{"maxlogfiles", "1"}});
  hvlog_rollover(nullptr);
  EXPECT_THAT(files(), IsSupersetOf(others));
  EXPECT_THAT(files(), ::testing::Contains(StartsWith("imap.1.")));
}

}  // namespace
}  // namespace drovane::test
