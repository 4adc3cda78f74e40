#pragma once

#include <sys/socket.h>

#include <array>
#include <string_view>

namespace drovane::test {

// Waits for the next request; false when the client has closed instead.
inline bool read_request(int socket) {
  std::array<char, 4096> request;
  return recv(socket, request.data(), request.size(), 0) > 0;
}

inline void send_bytes(int socket, std::string_view bytes) {
  send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Answers a connection's first request, which is its bind.
inline void accept_bind(int socket) {
  using namespace std::string_view_literals;
  if (read_request(socket)) send_bytes(socket, "\x30\x0c\x02\x01\x01\x61\x07\x0a\x01\x00\x04\x00\x04\x00"sv);
}

}  // namespace drovane::test
