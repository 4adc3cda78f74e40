// The layer under the NSS socket, driven as NSS drives it.

#include <sys/ioctl.h>

#include "tls/tls_server.h"

namespace drovane::test {
namespace {

// The peer is a bare socket that speaks no TLS: the tests read and write `layer` directly, so no
// handshake runs.
class TlsSocketLayer : public TlsServerTest {
 protected:
  void SetUp() override {
    start();
    ASSERT_TRUE(session.start_tls());
    layer = prot_ssl_fd(session.tls)->lower;
  }

  void TearDown() override { close(peer); }

  int bytes_on_socket() const {
    int count = 0;
    ioctl(session.socket, FIONREAD, &count);
    return count;
  }

  // Waits until the socket holds exactly these bytes, so whatever arrived earlier must have been
  // read already.
  void arrive(std::string_view bytes) const {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), std::ssize(bytes));
    ASSERT_TRUE(eventually([&] { return bytes_on_socket() == std::ssize(bytes); }));
  }

  // Nothing for a failure, an empty string at the end of the stream. `amount` may not exceed the
  // buffer's 100 bytes.
  std::optional<std::string> receive(int amount) const {
    char buffer[100];
    const PRInt32 count = PR_Read(layer, buffer, amount);
    return count < 0 ? std::nullopt : std::optional(std::string(buffer, static_cast<size_t>(count)));
  }

  // Declared before `session`, whose constructor accepts this connection and would otherwise wait
  // for it.
  int peer = connect_to_loopback(port.number());
  char read_ahead[8];
  Session session{port};
  PRFileDesc* layer = nullptr;
};

TEST_F(TlsSocketLayer, ReadsAheadOnlyIntoTheBufferItWasLent) {
  arrive("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(receive(2), "ab");
  EXPECT_EQ(bytes_on_socket(), 24);

  prot_ssl_setbuf(session.tls, read_ahead, sizeof read_ahead);
  // Takes 2 bytes for the caller and 8 into the lent buffer, which leaves 24 - 10 = 14 on the
  // socket. The next two reads, of 3 and 5, empty the buffer without touching the socket.
  EXPECT_EQ(receive(2), "cd");
  EXPECT_EQ(prot_ssl_isempty(session.tls), 0);
  EXPECT_EQ(receive(3), "efg");
  EXPECT_EQ(receive(5), "hijkl");
  EXPECT_EQ(prot_ssl_isempty(session.tls), 1);
  EXPECT_EQ(bytes_on_socket(), 14);

  EXPECT_EQ(receive(1), "m");
  // The buffer holds only the 8 bytes from `n` to `u`, so the other two come from the socket.
  EXPECT_EQ(receive(10), "nopqrstuvw");
  prot_settimeout(session.input, 1);
  EXPECT_EQ(receive(10), "xyz");
  EXPECT_EQ(receive(-1), std::nullopt);
  EXPECT_EQ(PR_GetError(), PR_INVALID_ARGUMENT_ERROR);
}

TEST_F(TlsSocketLayer, ReportsProgressBeforeAFailureAndTellsPassingFailuresFromLastingOnes) {
  session.stop_blocking_with_small_buffer();
  prot_ssl_setbuf(session.tls, read_ahead, sizeof read_ahead);
  arrive("abc");
  EXPECT_EQ(receive(1), "a");
  // The two buffered bytes are returned although the socket has no more; only the next call, with
  // nothing to give, reports that it would block.
  EXPECT_EQ(receive(10), "bc");
  EXPECT_EQ(receive(10), std::nullopt);
  EXPECT_EQ(PR_GetError(), PR_WOULD_BLOCK_ERROR);
  EXPECT_EQ(prot_wouldblock(session.input), 1);

  arrive("d");
  EXPECT_EQ(receive(10), "d");
  EXPECT_EQ(prot_wouldblock(session.input), 0);

  // Far more than the small send buffer takes while the peer reads nothing, so the first write is
  // partial and later ones come to a halt.
  const std::string bytes(1'000'000, 'x');
  const auto send = [&] { return PR_Write(layer, bytes.data(), static_cast<PRInt32>(bytes.size())); };
  EXPECT_THAT(send(), testing::AllOf(testing::Gt(0), testing::Lt(std::ssize(bytes))));
  while (send() > 0) continue;
  EXPECT_EQ(PR_GetError(), PR_WOULD_BLOCK_ERROR);
  EXPECT_EQ(prot_wouldblock(session.output), 1);

  // Makes writing fail for good, which must also clear the would-block mark left by the full
  // socket.
  shutdown(session.socket, SHUT_WR);
  EXPECT_EQ(send(), -1);
  EXPECT_EQ(PR_GetError(), PR_IO_ERROR);
  EXPECT_EQ(PR_GetOSError(), EPIPE);
  EXPECT_EQ(prot_wouldblock(session.output), 0);
}

}  // namespace
}  // namespace drovane::test
