#include "pool/timed_connect.h"

#include <drovane/log.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace drovane::pool {
namespace {

using Addresses = Handle<addrinfo, freeaddrinfo>;
using Clock = std::chrono::steady_clock;

Addresses resolve(const ldap::Server& server) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failure = getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found);
  return Addresses(failure ? nullptr : found);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
}

bool await_connection(int socket, Clock::time_point deadline) {
  pollfd wanted = {.fd = socket, .events = POLLIN | POLLOUT, .revents = 0};
  const auto ready = TEMP_FAILURE_RETRY(poll(&wanted, 1, milliseconds_until(deadline)));
  if (ready < 0) {
    hvlog(nullptr, HVLOG_LDAP | HVLOG_WARNING, "LdPool: select() error: %m");
    return false;
  }
  int error = ETIMEDOUT;
  socklen_t size = sizeof error;
  if (ready > 0 && getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  errno = error;
  return error == 0;
}

// Leaves the socket as libldap leaves those that it connects itself.
bool prepare_for_requests(int socket) {
  const int on = 1;
  return fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK) == 0 &&
         setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

UniqueFd connect_to(const addrinfo& address, Clock::time_point deadline) {
  UniqueFd socket(::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket) return {};
  if (connect(socket.get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      hvlog(nullptr, HVLOG_LDAP | HVLOG_ERROR, "LdPool: connect() error: %m");
      return {};
    }
    if (!await_connection(socket.get(), deadline)) return {};
  }
  if (!prepare_for_requests(socket.get())) return {};
  return socket;
}

}  // namespace

ldap::Connection connect_with_timeout(std::span<const ldap::Server> servers, std::chrono::seconds limit,
                                      const ldap::Deadline& deadline) {
  for (const ldap::Server& server : servers) {
    const Addresses addresses = resolve(server);
    for (const addrinfo* address = addresses.get(); address && !deadline.passed();
         address = address->ai_next) {
      if (UniqueFd socket = connect_to(*address, deadline.or_before(Clock::now() + limit))) {
        return ldap::Connection::adopt(std::move(socket), server.url.c_str());
      }
    }
  }
  return {};
}

}  // namespace drovane::pool
