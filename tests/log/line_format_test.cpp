/*
 * Checks the text that hvlog writes to the standard error: prefix, filtering, cutting, printf
 * conversions, %m and the time stamp. raw() logs without prefix or newline, so its result can be
 * compared directly with that of snprintf. errno is an input here, since %m expands it, and raw()
 * also checks that hvlog leaves it as it was.
 */
#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "support/allocation_counter.h"
#include "support/child_process.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;

class LogLine : public ::testing::Test {
 protected:
  template <typename... Arguments>
  std::string raw(int error_number, const std::string& format, Arguments... arguments) {
    errno = error_number;
    hvlog(nullptr, HVLOG_RAW, format.c_str(), arguments..., 0);
    EXPECT_EQ(errno, error_number);
    return stderr_.take();
  }

  StderrCapture stderr_;
};

TEST_F(LogLine, HasThePrefixAndExactlyOneNewline) {
  const std::string prefix = R"(\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}(:[0-9]{2}){3} [-+][0-9]{4}\] [^ .]+ \[)" +
                             std::to_string(getpid()) + R"(\]: )";
  // 2 to the power of 40 has 32 zero bits at its low end, so a conversion that took %lu for 32
  // bits would print 0.
  hvlog(nullptr, HVLOG_ERROR, "x %lu", 1UL << 40);
  EXPECT_THAT(stderr_.take(), MatchesRegex(prefix + "General Error: x 1099511627776\n"));
  hvlog(nullptr, HVLOG_STORE | HVLOG_NOTICE, "y\n");
  EXPECT_THAT(stderr_.take(), MatchesRegex(prefix + "Store Notice: y\n"));
}

TEST_F(LogLine, IsDroppedAboveNoticeOrWhenTheStandardErrorIsOff) {
  hvlog(nullptr, HVLOG_INFORMATION, "x");
  hvlog(nullptr, HVLOG_ERROR, nullptr);
  hvlog_setoptions(HVLOG_OPTION_NO_STDERR);
  hvlog(nullptr, HVLOG_ERROR, "x");
  hvlog_setoptions(0);
  EXPECT_EQ(stderr_.take(), "");
}

// A child has just the thread that forked. If the busy thread held a lock of the time conversion
// at that moment, the lock would stay taken in the child and its log call would hang. Many forks
// make such a moment likely, and polling child.running() turns a hang into a failure.
TEST_F(LogLine, IsStampedInAChildForkedWhileAThreadConvertsTimes) {
  constexpr int kChildren = 50;
  std::atomic<bool> converting = false;
  const std::jthread busy([&](const std::stop_token& stop) {
    tm local{};
    for (time_t when = 0; !stop.stop_requested(); ++when, converting = true) mtlocaltime(&when, &local);
  });
  ASSERT_TRUE(eventually([&] { return converting.load(); }));
  for (int i = 0; i < kChildren; ++i) {
    ChildProcess child([] { return hvlog(nullptr, HVLOG_ERROR, "child"), 0; });
    ASSERT_TRUE(eventually([&] { return !child.running(); }));
  }
}

TEST_F(LogLine, IsCutToItsBuffer) {
  hvlog(nullptr, HVLOG_ERROR, "%s", std::string(5000, 'x').c_str());
  const std::string line = stderr_.take();
  // The newline survives the cut: 3069 bytes of prefix and text, then "\n".
  EXPECT_EQ(line.size(), 3070U);
  EXPECT_THAT(line, EndsWith("x\n"));
}

TEST_F(LogLine, FormatsAsTheCLibraryDoes) {
  const auto as_printf = [](const char* format, auto... arguments) {
    std::array<char, 256> expected{};
    std::snprintf(expected.data(), expected.size(), format, arguments...);
    return std::string(expected.data());
  };
  const char* const missing = nullptr;
  const char* const formats_of_int[] = {
      "%d|%i|%u|%x|%c|%%", "%5d", "%-3d|", "%03u", "%+d", "%X", "%hd", "%o"};
  for (const char* format : formats_of_int) {
    EXPECT_EQ(raw(0, format, INT_MIN, -1, 4000000000U, 0xbeefU, 'q'),
              as_printf(format, INT_MIN, -1, 4000000000U, 0xbeefU, 'q'))
        << format;
  }
  EXPECT_EQ(raw(0, "%ld %lu %lx %lld %llu %zu %zd", LONG_MIN, ULONG_MAX, 255UL, LLONG_MIN, ULLONG_MAX,
                SIZE_MAX, ssize_t{-5}),
            as_printf("%ld %lu %lx %lld %llu %zu %zd", LONG_MIN, ULONG_MAX, 255UL, LLONG_MIN, ULLONG_MAX,
                      SIZE_MAX, ssize_t{-5}));
  EXPECT_EQ(raw(0, "[%s] [%s] [%.2s] [%5s]", "text", missing, "text", "ab"), "[text] [(null)] [te] [   ab]");
  EXPECT_EQ(raw(0, "%5.1f %e %p", 2.25, 1.0, missing), as_printf("%5.1f %e %p", 2.25, 1.0, missing));
}

TEST_F(LogLine, ExpandsTheErrorText) {
  // Just the format is expanded; a %m that arrives through an argument stays as it is.
  EXPECT_EQ(raw(ENOENT, "%m %s", "%m"), "No such file or directory %m");
  EXPECT_EQ(raw(ENOENT, "%%m"), "%m");
  // Read from the left, this is "%%" followed by "%m", whereas "%%m" above is "%%" followed by a
  // plain m.
  EXPECT_EQ(raw(ENOENT, "%%%m"), "%No such file or directory");
  EXPECT_EQ(raw(99999, "%m"), "unknown error");
}

TEST_F(LogLine, NeverCutsALongFormatInsideAConversion) {
  // The error text has 18 characters and the last conversion 6, so error text, dots and conversion
  // together run from 1024 to 1038 characters. Moving the conversion by one byte a round puts a
  // length limit in that range at its different places. The number must appear whole or not at
  // all; a remnant such as "%-0" fails the pattern.
  for (size_t padding = 1000; padding < 1015; ++padding) {
    const std::string start = std::string(padding, '.');
    const std::string line = raw(EIO, "%m" + start + "%-03ld", 123L);
    EXPECT_THAT(line, MatchesRegex(R"(Input/output error\.+(123)?)"));
  }
}

TEST_F(LogLine, AllocatesNothing) {
  const auto log = [] { hvlog(nullptr, HVLOG_ERROR, "%s %d: %m", "text", 1); };
  // The first call may allocate for one-time set-up, so it is made before the counting.
  log();
  EXPECT_EQ(count_allocations(log), 0U);
}

TEST(LogTimestamp, EndsWithTheZoneOffset) {
  // Noon UTC on 21 June 2026. In a TZ string the sign is reversed, so "IST-5:30" lies east of
  // Greenwich and prints +0530. The half hours check the minutes of the offset, and the last zone
  // checks that summer time is counted in.
  const time_t midsummer = 1782043200;
  const std::pair<const char*, const char*> cases[] = {
      {"IST-5:30", "21/Jun/2026:17:30:00 +0530"},
      {"NST3:30", "21/Jun/2026:08:30:00 -0330"},
      {"CET-1CEST,M3.5.0,M10.5.0", "21/Jun/2026:14:00:00 +0200"}};
  for (const auto& [zone, expected] : cases) {
    setenv("TZ", zone, 1);
    tzset();
    char buffer[HVLOG_TIMESTAMP_SIZE];
    EXPECT_STREQ(hvlog_gettimestamp(&midsummer, buffer), expected);
  }
}

}  // namespace
}  // namespace drovane::test
