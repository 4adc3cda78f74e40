#include "support/loopback.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>
#include <system_error>

namespace drovane::test {
namespace {

void check(bool succeeded, const char* what) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), what);
}

int new_socket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(fd >= 0, "socket");
  return fd;
}

void limit_buffers(int socket, int size) {
  check(setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0 &&
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0,
        "limiting a socket's buffers");
}

}  // namespace

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

ReservedPort::ReservedPort() : socket_(new_socket()) {
  const int on = 1;
  sockaddr_in address = loopback_address(0);
  socklen_t size = sizeof address;
  check(setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
            bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0,
        "reserving a port");
  number_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() { close(socket_); }

// A backlog of 0 takes one connection; the kernel drops the handshakes that arrive while it is there.
UnansweredPort::UnansweredPort() {
  check(listen(port_.socket(), 0) == 0, "listen");
  const sockaddr_in address = loopback_address(port_.number());
  for (int& filler : fillers_) {
    filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    check(filler >= 0, "socket");
    const int connected = connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    check(connected == 0 || errno == EINPROGRESS, "filling a listener's queue");
  }
}

UnansweredPort::~UnansweredPort() {
  for (const int filler : fillers_) close(filler);
}

Listener::Listener(std::function<void(int socket)> serve) : serve_(std::move(serve)) {
  check(listen(port_.socket(), SOMAXCONN) == 0, "listen");
  acceptor_ = std::thread(&Listener::accept_until_shut_down, this);
}

Listener::~Listener() {
  shutdown(port_.socket(), SHUT_RDWR);
  acceptor_.join();
}

void Listener::accept_until_shut_down() const {
  std::map<int, std::thread> connections;
  for (;;) {
    const int socket = accept4(port_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (socket < 0) break;
    connections.emplace(socket, [this, socket] {
      serve_(socket);
      shutdown(socket, SHUT_RDWR);
    });
  }
  for (auto& [socket, thread] : connections) {
    shutdown(socket, SHUT_RDWR);
    thread.join();
    close(socket);
  }
}

int connect_to_loopback(int port) {
  const int fd = new_socket();
  const sockaddr_in address = loopback_address(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

bool accepts_connections(int port) {
  const int socket = connect_to_loopback(port);
  if (socket >= 0) close(socket);
  return socket >= 0;
}

std::pair<int, int> connected_pair(int buffer_size) {
  const ReservedPort port;
  const int client = new_socket();
  if (buffer_size > 0) {
    limit_buffers(port.socket(), buffer_size);
    limit_buffers(client, buffer_size);
  }
  const sockaddr_in address = loopback_address(port.number());
  check(listen(port.socket(), 1) == 0 &&
            connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
        "connect");
  const int server = accept4(port.socket(), nullptr, nullptr, SOCK_CLOEXEC);
  check(server >= 0, "accept");
  return {server, client};
}

int accept_connection(const ReservedPort& port) {
  pollfd watched{.fd = port.socket(), .events = POLLIN, .revents = 0};
  check(TEMP_FAILURE_RETRY(poll(&watched, 1, 30'000)) == 1, "waiting for a connection");
  const int fd = accept4(port.socket(), nullptr, nullptr, SOCK_CLOEXEC);
  check(fd >= 0, "accept");
  return fd;
}

void read_until_closed(int socket) {
  std::array<char, 4096> buffer;
  while (TEMP_FAILURE_RETRY(read(socket, buffer.data(), buffer.size())) > 0) {
  }
}

}  // namespace drovane::test
