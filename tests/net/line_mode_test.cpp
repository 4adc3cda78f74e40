/*
 * Checks how ASock_GetLine splits input under the settings of ASock_SetLineMode. A table pairs
 * inputs with expected lines and runs each through lines_from() in many different splits, since
 * the place where a read ends must not change the result. The other tests look at partial lines:
 * what happens to the caller's pointer, and when buffered input is examined afresh.
 */
#include "net/connection.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;

// The values go to ASock_SetLineMode as they are. A max_length of 0 sets no limit that the cases
// here reach, even with lines of 20000 bytes.
struct Settings {
  int strict;
  int mode;
  int max_length = 0;
};

// Sends `pieces` one by one and then the end of the input. The result has each line with as many bytes as its
// length says, and a final code other than 0 in brackets.
Strings lines_from(const Strings& pieces, Settings settings) {
  Connection c;
  ASock_SetLineMode(c.sock, settings.strict, settings.mode, settings.max_length);
  Strings lines;
  // Takes lines until a call gives 0 or a negative code, and returns that last result.
  const auto read_lines = [&] {
    char* line = nullptr;
    int result;
    while ((result = ASock_GetLine(c.sock, &line)) > 0) {
      lines.emplace_back(line, static_cast<size_t>(result));
      // When line ends are stripped, the length includes the terminating NUL, so "AB" gives 3. In
      // the other modes the NUL follows just after the counted bytes.
      EXPECT_EQ(line[settings.mode == ASOCK_LINE_STRIP ? result - 1 : result], '\0');
    }
    return result;
  };
  for (const std::string& piece : pieces) {
    c.peer_sends(piece);
    // Reading after every piece makes the socket meet each unfinished line. The code can be
    // ignored here because the call after the close reports a lasting failure again.
    read_lines();
  }
  c.close_peer();
  if (const int result = read_lines()) lines.push_back("[" + std::to_string(result) + "]");
  return lines;
}

Strings in_pieces_of(size_t size, const std::string& text) {
  Strings pieces;
  for (size_t start = 0; start < text.size(); start += size) pieces.push_back(text.substr(start, size));
  return pieces;
}

TEST(LineMode, GivesTheSameLinesHoweverTheInputIsSplit) {
  // Mixes both line ends, lone CR and LF, empty lines, a NUL and an unfinished last line. The
  // suffix keeps the bytes after the NUL.
  const std::string mixed = "AB\r\nCD\n\nE\rF\r\r\nX\0Z"s;
  const std::string long_line = numbered_text(20000);
  // CR and LF at the end of a line do not count towards the limit, but only up to a point: with a
  // limit of 5, these 4100 bytes pass before the CRLF and 4101 are too long.
  const std::string fullest = "ab" + std::string(4096 + 2, '\n');
  const struct {
    std::string input;
    Settings settings;
    Strings lines;
  } cases[] = {
      {mixed, {0, ASOCK_LINE_STRIP}, {"AB\0"s, "CD\0"s, "\0"s, "E\0"s, "F\0"s, "\0"s, "X\0Z\0"s}},
      {mixed, {0, ASOCK_LINE_CRLF}, {"AB\r\n", "CD\r\n", "\r\n", "E\r\n", "F\r\n", "\r\n", "X\0Z\r\n"s}},
      {mixed, {0, ASOCK_LINE_KEEP}, {"AB\r\n", "CD\n", "\n", "E\r", "F\r", "\r\n", "X\0Z\n"s}},
      {mixed, {1, ASOCK_LINE_STRIP}, {"AB\0"s, "CD\n\nE\rF\r\0"s}},
      {mixed, {1, ASOCK_LINE_CRLF}, {"AB\r\n", "CD\n\nE\rF\r\r\n"}},
      {mixed, {1, ASOCK_LINE_KEEP}, {"AB\r\n", "CD\n\nE\rF\r\r\n"}},
      {"A\r", {0, ASOCK_LINE_KEEP}, {"A\r"}},
      {"A\r", {1, ASOCK_LINE_KEEP}, {}},
      {"\nA\r\n\r\n", {1, ASOCK_LINE_STRIP}, {"\nA\0"s, "\0"s}},
      {long_line + "\r" + long_line + "\n", {0, ASOCK_LINE_KEEP}, {long_line + "\r", long_line + "\n"}},
      {"12345\r\n123456", {0, ASOCK_LINE_STRIP, 5}, {"12345\0"s, "[-4]"}},
      {"12345\n\r\r\n12345\n6\r\n", {1, ASOCK_LINE_STRIP, 5}, {"12345\n\r\0"s, "[-4]"}},
      {fullest + "\r\n", {1, ASOCK_LINE_KEEP, 5}, {fullest + "\r\n"}},
      {fullest + "\n\r\n", {1, ASOCK_LINE_KEEP, 5}, {"[-4]"}},
      {std::string(4096 + 5, '\r'), {1, ASOCK_LINE_KEEP, 5}, {}},
      {std::string(4096 + 6, '\r'), {1, ASOCK_LINE_KEEP, 5}, {"[-4]"}},
  };
  for (const auto& [input, settings, lines] : cases) {
    SCOPED_TRACE(::testing::PrintToString(input.substr(0, 20)) + " in mode " + std::to_string(settings.mode));
    for (const size_t size : {1u, 2u, 3u, 1000u, 100000u}) {
      EXPECT_EQ(lines_from(in_pieces_of(size, input), settings), lines) << "pieces of " << size;
    }
    // Cuts at each of the first offsets, up to 29, so that CR and LF also arrive apart.
    for (size_t cut = 1; cut < std::min<size_t>(input.size(), 30); ++cut) {
      EXPECT_EQ(lines_from({input.substr(0, cut), input.substr(cut)}, settings), lines) << "cut at " << cut;
    }
  }
}

TEST(LineMode, ClearsThePointerOnlyWhenPartOfALineIsBuffered) {
  Connection c;
  ASock_SetLineMode(c.sock, 1, ASOCK_LINE_STRIP, 0);
  const auto attempt = [&] {
    char untouched;
    // A valid address that is never read through: it tells a pointer left alone from one set to
    // null.
    char* line = &untouched;
    const int result = ASock_GetLine(c.sock, &line);
    return std::to_string(result) + (line ? " untouched" : " null");
  };
  EXPECT_EQ(attempt(), "-1 untouched");
  c.peer_sends("half");
  EXPECT_EQ(attempt(), "-1 null");
  ASock_SetBlockingMode(c.sock, 1);
  EXPECT_EQ(attempt(), "-3 null");
  c.close_peer();
  EXPECT_EQ(attempt(), "0 null");
  // Plain receiving takes the unfinished line out of the buffer, so the last attempt finds nothing
  // there and leaves the pointer alone.
  EXPECT_EQ(c.receive(10), "half");
  EXPECT_EQ(attempt(), "0 untouched");
}

TEST(LineMode, LooksAtAPartialLineAgainWhenItOrTheRulesChange) {
  Connection c;
  char* line = nullptr;
  ASock_SetLineMode(c.sock, 1, ASOCK_LINE_STRIP, 0);
  c.peer_sends("one\ntoo long\nend");
  ASSERT_EQ(ASock_GetLine(c.sock, &line), ASOCK_WOULDBLOCK);

  // Goes in front of the waiting input, which then holds a complete strict line; the 5 is "zero"
  // with its NUL.
  ASock_UnRecv(c.sock, "zero\r\n", 6);
  ASSERT_EQ(ASock_GetLine(c.sock, &line), 5);
  ASSERT_EQ(ASock_GetLine(c.sock, &line), ASOCK_WOULDBLOCK);

  // A lone LF now ends a line, so "one" is complete without any new input.
  ASock_SetLineMode(c.sock, 0, ASOCK_LINE_STRIP, 4);
  ASSERT_EQ(ASock_GetLine(c.sock, &line), 4);
  EXPECT_STREQ(line, "one");
  EXPECT_EQ(ASock_GetLine(c.sock, &line), ASOCK_LINETOOLONG);
  // The failed call consumed nothing, so the same line fails again.
  EXPECT_EQ(ASock_GetLine(c.sock, &line), ASOCK_LINETOOLONG);
  EXPECT_EQ(line, nullptr);

  // Takes the start of the long line away; the remaining "long" is exactly as long as the limit of
  // 4 allows.
  EXPECT_EQ(c.receive(4), "too ");
  ASSERT_EQ(ASock_GetLine(c.sock, &line), 5);
  EXPECT_STREQ(line, "long");
}

}  // namespace
}  // namespace drovane::test
