/*
 * Measures the library's line sockets: reading lines against evbuffer, echoing them against
 * bufferevents, and the memory and processor time that idle connections cost. Clients holds the
 * far ends on the same thread as the server, so each test alternates between sending, serving and
 * receiving. EchoServer and BuffereventEchoServer offer the same add() and serve(), which lets one
 * template time both. The idle figures park 5000 connections on an EchoServer, each with half a
 * line received.
 */
#include <drovane/asock.h>
#include <drovane/platform/support.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <list>
#include <stdexcept>
#include <vector>

#include "harness.h"
#include "support/event_loop.h"
#include "support/loopback.h"

using namespace drovane;

namespace {

constexpr size_t kLineSize = 64;
constexpr int kMaxLineLength = 1000;
// 62 letters and the line end make exactly kLineSize bytes, the amount receive_line() waits for.
const std::string kLine = std::string(kLineSize - 2, 'x') + "\r\n";

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// The far ends of the connections. What they do is not timed.
class Clients {
 public:
  ~Clients() {
    for (const int socket : sockets_) close(socket);
  }

  // Returns the server's end, which does not block.
  int connect() {
    // The client's end stays blocking and is closed by the destructor; the server's end is the
    // caller's to close.
    const auto [server, client] = test::connected_pair();
    sockets_.push_back(client);
    evutil_make_socket_nonblocking(server);
    return server;
  }

  void send(const std::string& bytes) const {
    for (const int socket : sockets_) require(retry_send(socket, bytes.data(), bytes.size()) > 0, "send");
  }

  void receive_line() const {
    std::array<char, kLineSize> line;
    for (const int socket : sockets_) {
      // MSG_WAITALL waits for all 64 bytes, so a smaller count means that the connection ended or
      // failed.
      require(recv(socket, line.data(), line.size(), MSG_WAITALL) == kLineSize, "no echo");
    }
  }

 private:
  std::vector<int> sockets_;
};

// ---- Reading lines ----

template <typename ReadLine>
void time_line_reads(benchmark::State& state, const Clients& client, ReadLine read_line) {
  // 512 lines of 64 bytes are 32 KiB. Nobody reads while they are sent, so the sockets must be
  // able to hold a whole batch.
  constexpr int kLines = 512;
  std::string batch;
  for (int i = 0; i < kLines; ++i) batch += kLine;
  for (auto _ : state) {
    state.PauseTiming();
    client.send(batch);
    state.ResumeTiming();
    // read_line() adds 1 for a line and 0 for a call that found none, so a call may just fetch
    // more bytes.
    for (int count = 0; count < kLines;) count += read_line();
  }
}

void read_lines(benchmark::State& state) {
  Clients client;
  ASock* sock = ASock_SockNew(client.connect());
  ASock_SetLineMode(sock, 0, ASOCK_LINE_STRIP, kMaxLineLength);
  time_line_reads(state, client, [sock] {
    char* line = nullptr;
    return ASock_GetLine(sock, &line) > 0;
  });
  ASock_Delete(sock, ASOCK_CLOSE_RESET);
}

void read_lines_with_evbuffer(benchmark::State& state) {
  Clients client;
  const int socket = client.connect();
  evbuffer* buffer = evbuffer_new();
  time_line_reads(state, client, [&] {
    // Returns null while no whole line is buffered. The socket is then read once and the next call
    // tries again.
    char* line = evbuffer_readln(buffer, nullptr, EVBUFFER_EOL_CRLF);
    const bool found = line != nullptr;
    std::free(line);
    if (!found) evbuffer_read(buffer, socket, -1);
    return found;
  });
  evbuffer_free(buffer);
  close(socket);
}

// ---- Echo ----

constexpr int kBusyConnections = 100;

class EchoServer {
 public:
  ~EchoServer() {
    for (const Session& session : sessions_) ASock_Delete(session.sock, ASOCK_CLOSE_RESET);
  }

  void add(int socket) {
    Session& session = sessions_.emplace_back(Session{this, ASock_SockNew(socket)});
    ASock_SetLineMode(session.sock, 0, ASOCK_LINE_KEEP, kMaxLineLength);
    ASock_AsyncGetLine(session.sock, &session.line, &session.length, loop_, echo, &session);
  }

  // Returns once echo() has run for that many lines.
  void serve(int lines) {
    lines_left_ = lines;
    GDisp_Run(loop_);
  }

  void run_for(int milliseconds) {
    GDisp_Timer(loop_, milliseconds, test::run_task, loop_.task([this] { GDisp_Stop(loop_); }));
    GDisp_Run(loop_);
  }

  bool has_read(size_t bytes_each) const {
    return std::ranges::all_of(sessions_, [bytes_each](const Session& session) {
      unsigned bytes = 0;
      ASock_GetIOStatistics(session.sock, &bytes, nullptr);
      return bytes == bytes_each;
    });
  }

 private:
  struct Session {
    EchoServer* server;
    ASock* sock;
    char* line = nullptr;
    int length = 0;
  };

  static void echo(void* argument) {
    Session& session = *static_cast<Session*>(argument);
    EchoServer& server = *session.server;
    // Sends the line back and asks for the next one into the same fields, with this function as
    // the callback again. The session thus keeps itself going after the first request in add().
    ASock_LineModeRoundTrip(session.sock, session.line, session.length, &session.line, &session.length,
                            server.loop_, echo, &session);
    if (--server.lines_left_ == 0) GDisp_Stop(server.loop_);
  }

  test::EventLoop loop_;
  // A list, because callbacks hold the address of a session and its fields; a vector would move
  // them as it grows.
  std::list<Session> sessions_;
  int lines_left_ = 0;
};

class BuffereventEchoServer {
 public:
  ~BuffereventEchoServer() {
    // Also closes the sockets, owing to BEV_OPT_CLOSE_ON_FREE. The sessions go before the base
    // they are registered with.
    for (bufferevent* session : sessions_) bufferevent_free(session);
    event_base_free(base_);
  }

  void add(int socket) {
    sessions_.push_back(bufferevent_socket_new(base_, socket, BEV_OPT_CLOSE_ON_FREE));
    bufferevent_setcb(sessions_.back(), echo, written, nullptr, this);
    bufferevent_enable(sessions_.back(), EV_READ);
  }

  void serve(int lines) {
    lines_left_ = lines;
    event_base_dispatch(base_);
  }

 private:
  static void echo(bufferevent* session, void*) {
    size_t length = 0;
    // One read event may bring several lines, and no further event comes for those already
    // buffered, so all are taken. The line end is stripped here and written again.
    while (char* line = evbuffer_readln(bufferevent_get_input(session), &length, EVBUFFER_EOL_CRLF)) {
      bufferevent_write(session, line, length);
      bufferevent_write(session, "\r\n", 2);
      std::free(line);
    }
  }

  // Runs when a session's output has drained. With one line under way per client, each drain
  // stands for one echoed line.
  static void written(bufferevent*, void* argument) {
    auto& server = *static_cast<BuffereventEchoServer*>(argument);
    if (--server.lines_left_ == 0) event_base_loopbreak(server.base_);
  }

  event_base* base_ = event_base_new();
  std::vector<bufferevent*> sessions_;
  int lines_left_ = 0;
};

template <typename Server>
void time_round_trips(benchmark::State& state) {
  Clients clients;
  Server server;
  for (int i = 0; i < kBusyConnections; ++i) server.add(clients.connect());
  // Gives each session a line before timing starts. An iteration then echoes 100 lines, and the
  // untimed part collects them and sends the next 100.
  clients.send(kLine);
  for (auto _ : state) {
    server.serve(kBusyConnections);
    state.PauseTiming();
    clients.receive_line();
    clients.send(kLine);
    state.ResumeTiming();
  }
}

// ---- Idle connections ----

constexpr int kIdleConnections = 5000;

void park_with_half_a_line(Clients& clients, EchoServer& server) {
  for (int i = 0; i < kIdleConnections; ++i) server.add(clients.connect());
  // 32 bytes without a line end, so the sessions hold a partial line and echo() is not called.
  clients.send(kLine.substr(0, kLineSize / 2));
  while (!server.has_read(kLineSize / 2)) server.run_for(1);
}

// Unlike the resident size, this includes pages not yet touched, and does not depend on earlier runs.
double allocated_kib() {
  // uordblks counts the bytes in use on the heap, hblkhd those in blocks that malloc mapped
  // separately.
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd) / 1024;
}

double kib_per_idle_connection() {
  // Taken before either object exists, so the event loop and the list of client sockets are spread
  // over the connections too.
  const double before = allocated_kib();
  Clients clients;
  EchoServer server;
  park_with_half_a_line(clients, server);
  return (allocated_kib() - before) / kIdleConnections;
}

// The best of a few windows: work shows in all of them, a busy host's stolen time only in some.
double idle_share_of_a_core() {
  constexpr int kWindows = 4;
  constexpr int kMilliseconds = 100;
  Clients clients;
  EchoServer server;
  park_with_half_a_line(clients, server);
  std::clock_t least = CLOCKS_PER_SEC;
  for (int i = 0; i < kWindows; ++i) {
    const std::clock_t before = std::clock();
    server.run_for(kMilliseconds);
    least = std::min(least, std::clock() - before);
  }
  // clock() counts the processor time of the process. With 1000000 ticks a second, 500 ticks in a
  // window of 100 ms give 0.0005 * 1000 / 100 = 0.005 of a core.
  return static_cast<double>(least) / CLOCKS_PER_SEC * 1000 / kMilliseconds;
}

void allow_all_descriptors() {
  // Both ends of 5000 connections are in this process, which takes 10000 descriptors, so the soft
  // limit is raised to the hard one.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  allow_all_descriptors();
  bench::compare("ASock_GetLine", 1.0, read_lines, read_lines_with_evbuffer);
  bench::compare("line_round_trips", 1.15, time_round_trips<EchoServer>,
                 time_round_trips<BuffereventEchoServer>);
  bench::measure("idle_connection_kib", 8, kib_per_idle_connection);
  // Not 0, since the timer that ends a window costs a wake-up.
  bench::measure("idle_connections_cpu_share", 0.005, idle_share_of_a_core);
  return bench::run(argc, argv);
}
