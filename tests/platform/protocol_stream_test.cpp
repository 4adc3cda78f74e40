#include <drovane/platform/prot.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

namespace {

class ProtocolStream : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets), 0);
    input = prot_new(sockets[0], PROT_INPUT);
    output = prot_new(sockets[1], PROT_OUTPUT);
  }

  void TearDown() override {
    prot_free(input);
    prot_free(output);
    for (const int socket : sockets) close(socket);
  }

  void send(std::string_view text) {
    ASSERT_EQ(prot_write(output, text.data(), text.size()), 0);
    ASSERT_EQ(prot_flush(output), 0);
  }

  std::string line(size_t size = 100) {
    std::string buffer(size, '?');
    const ssize_t length = prot_getline(input, buffer.data(), size);
    if (length < 0) return prot_wouldblock(input) ? "(would block)" : "(failed)";
    EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0');
    return buffer.substr(0, static_cast<size_t>(length));
  }

  int sockets[2];
  ProtStream* input;
  ProtStream* output;
};

TEST_F(ProtocolStream, ReadsLinesAndBytesInAnyPieces) {
  send("one\r\ntw");
  EXPECT_EQ(line(), "one\r\n");
  EXPECT_EQ(line(), "(would block)");
  EXPECT_EQ(prot_pending(input), 2u);

  send("o\nBYTEStoo long\nend");
  EXPECT_EQ(line(), "two\n");
  char bytes[6] = {};
  EXPECT_EQ(prot_read(input, bytes, 5), 5);
  EXPECT_STREQ(bytes, "BYTES");
  EXPECT_EQ(line(9), "too long");
  EXPECT_EQ(line(2), "\n");

  const std::string longer_than_the_buffer(50'000, 'x');
  send(longer_than_the_buffer + "\nlast");
  shutdown(sockets[1], SHUT_WR);
  EXPECT_EQ(line(60'000), "end" + longer_than_the_buffer + "\n");
  EXPECT_EQ(line(), "last");
  EXPECT_EQ(line(), "");
  EXPECT_EQ(prot_read(input, bytes, 5), 0);
}

TEST_F(ProtocolStream, KeepsOutputThatWouldBlockInOrder) {
  std::string sent;
  for (size_t size = 1; sent.size() < 2'000'000; size = size * 7 % 50'021) {
    const std::string piece(size, static_cast<char>(size));
    ASSERT_EQ(prot_write(output, piece.data(), size), 0);
    sent += piece;
  }
  ASSERT_EQ(prot_flush(output), -1);

  std::string received;
  std::string buffer(40'000, '\0');
  for (size_t size = 1; received.size() < sent.size(); size = size * 11 % 39'989) {
    ASSERT_TRUE(prot_flush(output) == 0 || prot_wouldblock(output));
    const ssize_t count = prot_read(input, buffer.data(), size);
    ASSERT_GT(count, 0);
    received.append(buffer, 0, static_cast<size_t>(count));
  }
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(prot_pending(output), 0u);
}

TEST_F(ProtocolStream, FailsForGoodWithoutASignalWhenThePeerIsGone) {
  shutdown(sockets[0], SHUT_RD);
  EXPECT_EQ(prot_write(output, "a", 1), 0);
  EXPECT_EQ(prot_flush(output), -1);
  EXPECT_EQ(prot_wouldblock(output), 0);

  errno = 0;
  EXPECT_EQ(prot_write(output, "b", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(prot_pending(output), 0u);
}

TEST_F(ProtocolStream, TimesOutAndCanGoOn) {
  prot_settimeout(input, 1);
  send("half a ");
  char buffer[20];
  EXPECT_EQ(prot_getline(input, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(prot_wouldblock(input), 0);

  send("line\n");
  EXPECT_EQ(line(), "half a line\n");
}

}  // namespace
