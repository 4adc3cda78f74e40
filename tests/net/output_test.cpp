/*
 * Checks the writing side of a socket: formatting, buffering, flushing and the counts that the
 * send calls return. Output gathers in the socket's buffer and goes out ahead of new data, and the
 * tests use a send of zero bytes to flush it. Several of them compare the peer's bytes with the
 * full text, so lost, repeated or reordered output shows.
 */
#include <climits>
#include <csignal>

#include "net/connection.h"

namespace drovane::test {
namespace {

using namespace std::string_literals;

// Without the compiler's check of the format, which would refuse the odd ones.
std::string printed(const char* format, ...) {
  const Connection c;
  va_list arguments;
  va_start(arguments, format);
  const int count = ASock_VPrintf(c.sock, format, arguments);
  va_end(arguments);
  // ASock_VPrintf only fills the buffer here; the empty send pushes it out to the peer.
  EXPECT_EQ(ASock_Send(c.sock, "", 0), 0);
  std::string text = c.peer_receives();
  EXPECT_EQ(count, length_of(text));
  return text;
}

TEST(Output, FormatsItsOwnSubsetOfPrintf) {
  EXPECT_EQ(printed("%d %i %u %o %x %X|%5d|%05d", -1, 2, -1, 8, 255, 255, 42, 42),
            "-1 2 4294967295 10 ff FF|   42|00042");
  // The "l" may stand before the width: "%l4x" prints 255 as "ff" padded to 4 characters.
  EXPECT_EQ(printed("%ld %lu %l4x %lld %d", LONG_MIN, ULONG_MAX, 255L, 1LL << 40, 7),
            "-9223372036854775808 18446744073709551615   ff 1099511627776 7");
  EXPECT_EQ(printed("%f %lg %E %p", 1.5, 0.25, 100.0, reinterpret_cast<void*>(16)),
            "1.500000 0.25 1.000000E+02 0x10");
  // Printing character 0 puts a real NUL into the output, and the returned count includes it.
  EXPECT_EQ(printed("%c%2c%c", 'a', 'b', 0), "a b\0"s);
  EXPECT_EQ(printed("%9s %s 100%%", "wide", nullptr), "wide (null) 100%");
  // The flag, the precision and "%n" are not supported. Each is dropped up to its odd character
  // without taking an argument, so the rest appears as plain text and the final "%d" gets the 1.
  EXPECT_EQ(printed("%-5d|%.2f|%n|%d", 1, 2), "5d|2f||1");
  EXPECT_EQ(printed("cut%"), "cut");
  EXPECT_EQ(printed("cut%12l"), "cut");
  EXPECT_EQ(printed(nullptr), "");
}

// A specification of more than 11 characters is dropped but takes its argument; a conversion gives at most
// 511.
TEST(Output, BoundsEachConversion) {
  EXPECT_EQ(printed("%000000000000002000d|%d", 1, 2), "|2");
  EXPECT_EQ(printed("%5l0l0l0l0l0l0l0l0d|%ld", 1L, 2L), "|2");
  // The first specification has exactly 11 characters and still works; the second has 12 and is
  // dropped.
  EXPECT_EQ(printed("%000000001d|%0000000001d", 1, 2), "1|");
  // The result is cut at its right end, so only the padding is left and the number itself is lost.
  EXPECT_EQ(printed("%2000d|", -5), std::string(511, ' ') + "|");
  EXPECT_EQ(printed("%999999999d|", 5), std::string(511, ' ') + "|");
  EXPECT_EQ(printed("%099999999d|", -5), "-" + std::string(510, '0') + "|");
  EXPECT_EQ(printed("%510d|%511x|%512u", 1, 2, 3),
            std::string(509, ' ') + "1|" + std::string(510, ' ') + "2|" + std::string(511, ' '));
  // Strings are not subject to the bound of 511.
  EXPECT_EQ(printed("%40s|", std::string(600, 's').c_str()), std::string(600, 's') + "|");
}

TEST(Output, FlushesByItselfOnlyWhenMuchHasGatheredAndTheSocketDoesNotBlock) {
  const struct {
    int blocking;
    size_t size;
    bool flushed;
  } cases[] = {{0, 8191, false}, {0, 8192, true}, {1, 9000, false}};
  for (const auto& [blocking, size, flushed] : cases) {
    const Connection c;
    ASock_SetBlockingMode(c.sock, blocking);
    const std::string text = numbered_text(size);
    c.buffer(text.substr(0, 100));
    // The total in the buffer decides, not the size of one call: the first 100 bytes count towards
    // the 8192.
    c.buffer(text.substr(100));
    std::string received = c.peer_receives();
    EXPECT_EQ(!received.empty(), flushed) << size;
    while (ASock_Send(c.sock, "", 0) == ASOCK_WOULDBLOCK) received += c.peer_receives();
    EXPECT_EQ(received + c.peer_receives(), text);
  }
}

TEST(Output, CountsOnlyNewBytesThatWentBehindAllOfTheBufferedOnes) {
  std::string fresh = numbered_text(100000, 'n');
  const iovec piece{fresh.data(), fresh.size()};
  // Measures how many bytes the kernel takes on a fresh pair, as the real capacity differs from
  // the size asked for.
  const int kernel_takes = ASock_Sendv(Connection().sock, &piece, 1);
  ASSERT_GT(kernel_takes, 60);
  // With 40 bytes too many held, some stay behind and no new byte counts. When the held bytes just
  // fit, ASock_Send gives -1 but ASock_Sendv gives 0. With 60 bytes of room left, both report 60.
  const struct {
    int held;
    int send_gives;
    int sendv_gives;
  } cases[] = {{kernel_takes + 40, -1, -1}, {kernel_takes, -1, 0}, {kernel_takes - 60, 60, 60}};
  for (const auto& [held, send_gives, sendv_gives] : cases) {
    for (const bool vector : {false, true}) {
      const Connection c;
      const std::string text = numbered_text(static_cast<size_t>(held));
      // A blocking socket does not flush by itself, so all of the held text is still buffered when
      // the new bytes come.
      ASock_SetBlockingMode(c.sock, 1);
      c.buffer(text);
      const int sent =
          vector ? ASock_Sendv(c.sock, &piece, 1) : ASock_Send(c.sock, fresh.data(), length_of(fresh));
      EXPECT_EQ(sent, vector ? sendv_gives : send_gives);

      const std::string received = c.peer_receives();
      EXPECT_EQ(ASock_Send(c.sock, "", 0), 0);
      // The later flush may bring only the rest of the held text. New bytes that were not counted
      // must not turn up, or a caller that sends them again would repeat them.
      EXPECT_EQ(received + c.peer_receives(), text + fresh.substr(0, static_cast<size_t>(std::max(sent, 0))));
    }
  }
}

TEST(Output, SendsMorePiecesThanOneSystemCallTakes) {
  const Connection c;
  std::string text = numbered_text(2500);
  std::vector<iovec> pieces;
  // Makes 5000 entries, every other one empty, which is more than the 1024 that Linux accepts in
  // one call.
  for (char& byte : text) pieces.insert(pieces.end(), {{nullptr, 0}, {&byte, 1}});
  EXPECT_EQ(ASock_Sendv(c.sock, pieces.data(), static_cast<int>(pieces.size())), length_of(text));
  EXPECT_EQ(c.peer_receives(), text);
}

TEST(Output, ToAPeerThatHasGoneFailsWithoutASignal) {
  // With the default action a SIGPIPE would end the test process, so a stray signal cannot go
  // unnoticed.
  std::signal(SIGPIPE, SIG_DFL);
  TextSource direct(numbered_text(20000), TextSource::kRead | TextSource::kDirect);
  WaitingFor* wait = nullptr;
  const std::function<void(const Connection&)> ways[] = {
      [&](auto& c) { EXPECT_EQ(ASock_Send(c.sock, "x", 1), ASOCK_ERROR); },
      [&](auto& c) { EXPECT_EQ(ASock_SendDynamic(c.sock, &direct, &wait), ASOCK_ERROR); },
      [&](auto& c) { c.buffer(numbered_text(9000)); },
  };
  // Buffering returns nothing, so its failure shows only in the last error. Its 9000 bytes are
  // enough to make it flush at once.
  for (const auto& write : ways) {
    Connection c;
    c.close_peer();
    write(c);
    EXPECT_EQ(ASock_GetLastError(c.sock), EPIPE);
  }
}

}  // namespace
}  // namespace drovane::test
