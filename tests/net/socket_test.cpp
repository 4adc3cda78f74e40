/*
 * Checks the life of a socket: making, accepting and connecting it, reading with pushed-back
 * input, timeouts, its telemetry hook and its deletion. Most tests use a Connection over a local
 * pair. Those about listening, connecting and resets use real TCP on the loopback interface, and
 * the asynchronous calls run on an EventLoop whose tasks record what happened.
 */
#include <fcntl.h>

#include <thread>

#include "net/connection.h"
#include "support/child_process.h"
#include "support/event_loop.h"
#include "support/files.h"

namespace drovane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr int kForEver = -1;

// Gives null when the port is taken, with the reason in errno. The caller deletes the listener.
ASock* listen_on(const ReservedPort& port) {
  const sockaddr_in address = loopback_address(port.number());
  return ASock_NewBound(&address.sin_addr, address.sin_port);
}

TEST(Socket, DeliversPushedBackAndBufferedInputBeforeTheDescriptors) {
  Connection c;
  const std::string long_text = numbered_text(5000);
  c.peer_sends("wire");
  ASock_UnRecv(c.sock, "0123456789", 10);
  EXPECT_EQ(c.receive(4), "0123");
  // The buffer still holds "456789". Each push goes in front of what is there, so the long text,
  // pushed last, comes out first.
  ASock_UnRecv(c.sock, "ab", 2);
  ASock_UnRecv(c.sock, long_text.data(), length_of(long_text));
  ASock_SizeSaveBuf(c.sock, 20000);
  // Asks for less than the buffer holds; the contents must survive.
  ASock_SizeSaveBuf(c.sock, 1);
  // There is room for 9000 bytes, yet the call gives only the 5008 buffered ones and does not go
  // on to the descriptor.
  EXPECT_EQ(c.receive(9000), long_text + "ab456789");
  EXPECT_EQ(c.receive(10), "wire");
  EXPECT_EQ(c.receive(10), "[-1]");

  c.peer_sends(numbered_text(40000));
  c.close_peer();
  // One call takes at most 32768 bytes from the descriptor, however many are asked for.
  EXPECT_EQ(c.receive(40000).size(), 32768u);
  EXPECT_EQ(c.receive(40000).size(), 40000u - 32768);
  EXPECT_EQ(c.receive(10), "[0]");
  unsigned bytes_read = 0;
  ASock_GetIOStatistics(c.sock, &bytes_read, nullptr);
  // The 4 bytes of "wire" and the 40000 that followed; pushed-back input is not counted as read.
  EXPECT_EQ(bytes_read, 40004u);
}

TEST(Socket, InBlockingModeWaitsUpToItsTimeouts) {
  Connection c;
  ASSERT_EQ(ASock_SetBlockingMode(c.sock, 1), 0);
  EXPECT_EQ(c.receive(1), "[-3]");

  // Without room in the kernel the single byte cannot leave, so the send has to wait out its 20
  // milliseconds.
  c.clog();
  ASock_SetWriteTimeout(c.sock, 20);
  const unsigned started = GetNowMsecs();
  EXPECT_EQ(ASock_Send(c.sock, "x", 1), ASOCK_TIMEOUT);
  EXPECT_GE(GetNowMsecs() - started, 20u);

  ASock_SetReadTimeout(c.sock, kForEver);
  // Declared after the connection, so the thread is joined before the ends it uses are closed.
  const std::jthread peer([&] { c.peer_sends("late"); });
  EXPECT_EQ(c.receive(10), "late");
}

TEST(Socket, AcceptsWithTheListenersSettingsAndBothAddresses) {
  const ReservedPort port;
  ASock* listener = listen_on(port);
  ASSERT_NE(listener, nullptr);
  const size_t descriptors = open_descriptor_count();
  // The second listener must fail without leaving its descriptor open, which the count shows.
  EXPECT_EQ(listen_on(port), nullptr);
  EXPECT_EQ(errno, EADDRINUSE);
  EXPECT_EQ(open_descriptor_count(), descriptors);

  EXPECT_EQ(ASock_Accept(listener, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(errno, EAGAIN);
  ASock_SetBlockingMode(listener, 1);
  // No client has come yet, so a blocking listener gives up after its timeout.
  EXPECT_EQ(ASock_AcceptSocket(listener, nullptr, nullptr, nullptr, nullptr), -1);

  ASock_SetReadTimeout(listener, kForEver);
  const int client = connect_to_loopback(port.number());
  sockaddr_in peer{}, local{};
  socklen_t peer_length = sizeof peer, local_length = sizeof local;
  ASock* accepted = ASock_Accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length,
                                 reinterpret_cast<sockaddr*>(&local), &local_length);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(local.sin_port), port.number());
  // The descriptor stays non-blocking even though the socket is in blocking mode; the library does
  // the waiting itself.
  EXPECT_TRUE(fcntl(ASock_GetSocket(accepted), F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(ASock_Send(accepted, "x", 1), 1);
  ASock_SetReadTimeout(accepted, 0);
  char byte;
  // A timeout instead of ASOCK_WOULDBLOCK shows that the accepted socket took over the listener's
  // blocking mode.
  EXPECT_EQ(ASock_Recv(accepted, &byte, 1), ASOCK_TIMEOUT);

  close(client);
  ASock_Delete(accepted, ASOCK_CLOSE_RESET);
  ASock_Delete(listener, ASOCK_CLOSE_RESET);
}

TEST(Socket, ConnectsThroughTheDispatcherAndLearnsWhyNot) {
  EventLoop loop;
  // Nobody listens on the second port, but it is reserved, so no other program should answer
  // there.
  const ReservedPort open, closed;
  ASock* listener = listen_on(open);
  Strings events;
  ASock_Acceptable(listener, loop, run_task, loop.task([&] { events.push_back("acceptable"); }));
  const auto connect_to = [&](const ReservedPort& port, socklen_t length) {
    const sockaddr_in address = loopback_address(port.number());
    ASock* sock = ASock_New();
    // Even an address length that is plainly wrong is reported through the callback. The task
    // copies the pointer, because the local variable is gone when it runs, and deletes the socket
    // as its last step.
    ASock_Connect(sock, reinterpret_cast<const sockaddr*>(&address), length, loop, run_task,
                  loop.task([&, sock] {
                    events.push_back(std::to_string(GDisp_GetAsyncError(loop)));
                    ASock_Delete(sock, ASOCK_CLOSE_GRACEFUL);
                  }));
  };
  connect_to(open, sizeof(sockaddr_in));
  connect_to(closed, sizeof(sockaddr_in));
  connect_to(open, 3);
  GDisp_Run(loop);
  // The order in which the connections finish is not fixed.
  EXPECT_THAT(events, ::testing::UnorderedElementsAre("acceptable", "0", std::to_string(ECONNREFUSED),
                                                      std::to_string(EINVAL)));
  ASock_Delete(listener, ASOCK_CLOSE_RESET);
}

TEST(Socket, ResetsTheConnectionUnlessDeletedGracefully) {
  for (const int graceful : {0, 1, 2}) {
    // Needs a TCP pair, since the test tells a reset from an orderly end by what the peer's read
    // reports. Only the value 1 counts as graceful; 2 resets like 0.
    Connection c(connected_pair());
    c.delete_socket(graceful);
    char byte;
    EXPECT_EQ(read(c.peer, &byte, 1) == 0 ? 0 : errno, graceful == 1 ? 0 : ECONNRESET);
  }
  Connection c;
  const int descriptor = ASock_GetSocket(c.sock);
  // Frees the socket object but leaves the descriptor open, so closing it here succeeds.
  ASock_SockDelete(std::exchange(c.sock, nullptr));
  EXPECT_EQ(close(descriptor), 0);
}

TEST(Socket, ReportsTrafficToItsHookBehindTimeMarkers) {
  Recorder hook;
  Connection c;
  ASock_SetTelemetryHook(c.sock, &hook);
  const unsigned hooked = GetNowMsecs();
  // Lets at least 20 milliseconds pass after hooking, which the first marker has to show.
  ASSERT_TRUE(eventually([&] { return GetNowMsecs() - hooked >= 20; }));

  c.peer_sends("abc");
  // The first receive returns this text and the second reads "abc" from the descriptor. Only the
  // latter reaches the hook.
  ASock_UnRecv(c.sock, "unseen", 6);
  c.receive(10);
  c.receive(10);
  c.buffer("held");
  char one[] = "one", two[] = "two";
  const iovec pieces[] = {{one, 3}, {two, 3}};
  EXPECT_EQ(ASock_Sendv(c.sock, pieces, 2), 6);
  c.delete_socket();

  ASSERT_THAT(hook.calls, ElementsAre(ElementsAre(MatchesRegex("<[0-9]+\\.[0-9]{3}<"), "abc"),
                                      ElementsAre(MatchesRegex(">[0-9]+\\.[0-9]{3}>"), "held"),
                                      ElementsAre("one", "two")));
  // Skips the leading "<"; the conversion stops at the closing one, so "<0.020<" gives 0.02.
  EXPECT_GE(std::stod(hook.calls[0][0].substr(1)), 0.02);
  EXPECT_EQ(hook.closed, 1);
}

TEST(Socket, RefusesOrIgnoresAMissingSocket) {
  EventLoop loop;
  // Fails the test if it is ever called; the loop runs below to catch a callback that was queued.
  const GDispCallback never = [](void*) { ADD_FAILURE(); };
  char byte = 0;
  char* line = nullptr;
  for (const int result :
       {ASock_Recv(nullptr, &byte, 1), ASock_Send(nullptr, &byte, 1), ASock_Sendv(nullptr, nullptr, 0),
        ASock_GetLine(nullptr, &line), ASock_Printf(nullptr, "x"),
        ASock_SendDynamic(nullptr, nullptr, nullptr), ASock_SetBlockingMode(nullptr, 1),
        ASock_Bind(nullptr, nullptr, 0), ASock_Listen(nullptr, 1), ASock_Shutdown(nullptr, SHUT_RD),
        ASock_Readable(nullptr, loop, never, nullptr)}) {
    EXPECT_EQ(result, ASOCK_ERROR);
  }
  ASock_AsyncWrite(nullptr, &byte, 1, nullptr, loop, never, nullptr);
  ASock_AsyncGetLine(nullptr, &line, nullptr, loop, never, nullptr);
  GDisp_Run(loop);

  // Wraps an invalid descriptor, which is not the same as having no socket: calls reach the system
  // and leave EBADF as the last error.
  const Connection unconnected({-1, -1});
  EXPECT_EQ(ASock_SetBlockingMode(unconnected.sock, 1), ASOCK_ERROR);
  EXPECT_EQ(unconnected.receive(1), "[-2]");
  EXPECT_EQ(ASock_GetLastError(unconnected.sock), EBADF);
}

TEST(Socket, SaysThatItHasNoSsl) {
  Strings warnings;
  const auto warn = [](void* list, const char* text) { static_cast<Strings*>(list)->push_back(text); };
  EXPECT_EQ(ASock_SSLInit({}, {}, {}, {}, {}, {}, {}, warn, &warnings), 0);
  // A missing warning function is accepted; the list must hold only the text from the first call.
  EXPECT_EQ(ASock_SSLInit({}, {}, {}, {}, {}, {}, {}, nullptr, nullptr), 0);
  EXPECT_THAT(warnings, ElementsAre("ASock_SSLInit: security binaries not included"));
  // Starts at 1 so that the 0 must have been written by the call.
  int status = 1;
  ASock_SecurityStatus(nullptr, &status, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace drovane::test
