// TCP on 127.0.0.1.
#pragma once

#include <netinet/in.h>

#include <array>
#include <functional>
#include <thread>
#include <utility>

namespace drovane::test {

sockaddr_in loopback_address(int port);

// A port that no other test is given while this lives. It refuses connections until a server that sets
// SO_REUSEADDR listens on it.
class ReservedPort {
 public:
  ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  ~ReservedPort();

  int number() const { return number_; }
  int socket() const { return socket_; }

 private:
  int socket_;
  int number_;
};

// A port whose listener never accepts and whose queue is full, so that a connect to it gets no answer at
// all, as from a host that a firewall hides.
class UnansweredPort {
 public:
  UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  ~UnansweredPort();

  int number() const { return port_.number(); }

 private:
  ReservedPort port_;
  std::array<int, 2> fillers_{};
};

// Runs `serve` for each connection on a thread of its own, and ends the connection when it returns. The
// destructor shuts down the connections that are still open, which wakes a `serve` that is reading.
class Listener {
 public:
  explicit Listener(std::function<void(int socket)> serve);
  ~Listener();

  int port() const { return port_.number(); }

 private:
  void accept_until_shut_down() const;

  ReservedPort port_;
  std::function<void(int socket)> serve_;
  std::thread acceptor_;
};

// A connected socket that the caller closes, or -1.
int connect_to_loopback(int port);

// Whether something listens on the port: it connects and closes at once.
bool accepts_connections(int port);

// Both ends of a connection, which the caller closes. A `buffer_size` limits their kernel buffers.
std::pair<int, int> connected_pair(int buffer_size = 0);

// The next connection to a port on which the caller listens, within 30 seconds. The caller closes it.
int accept_connection(const ReservedPort& port);

// Reads and drops everything until the peer closes: the `serve` of a silent server.
void read_until_closed(int socket);

}  // namespace drovane::test
