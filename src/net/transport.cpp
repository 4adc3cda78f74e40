/*
 * Runs the system calls on a non-blocking descriptor and turns their outcomes into counts or
 * ASOCK_* codes. An attempt repeats a call through transient errors, and with_patience() repeats
 * the attempt after each wait if the socket is in blocking mode. What was transferred then goes to
 * the counters and the telemetry.
 */
#include "net/transport.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/retrying_io.h"

namespace drovane::net {
namespace {

constexpr size_t kLargestReceive = 32768;

// The system call's result, ASOCK_WOULDBLOCK, or ASOCK_ERROR with errno set.
template <typename SystemCall>
int retrying(SystemCall system_call) {
  for (;;) {
    const auto result = system_call();
    if (result >= 0) return static_cast<int>(result);
    if (errno == EAGAIN) return ASOCK_WOULDBLOCK;
    if (!is_transient(errno)) return ASOCK_ERROR;
  }
}

}  // namespace

template <typename Attempt>
int Transport::with_patience(short event, int timeout, Attempt attempt) const {
  for (;;) {
    const int result = attempt();
    // Outside blocking mode the caller learns at once that the call could not proceed.
    if (result != ASOCK_WOULDBLOCK || !patience_.bBlock) return result;
    pollfd watched{descriptor_, event, 0};
    // Only an expired wait ends the loop. Readiness or a failed poll() leads to another attempt,
    // and each wait gets the full timeout.
    if (poll(&watched, 1, timeout) == 0) return ASOCK_TIMEOUT;
  }
}

int Transport::saving_error(int result) {
  // Only ASOCK_ERROR comes with a meaningful errno; other results leave the last saved error in
  // place.
  if (result == ASOCK_ERROR) last_error_ = errno;
  return result;
}

int Transport::accept(sockaddr* peer, socklen_t* peer_length) {
  const auto attempt = [&] { return retrying([&] { return ::accept(descriptor_, peer, peer_length); }); };
  // Codes below -1 are raised to -1, so callers see a descriptor or -1.
  return std::max(with_patience(POLLIN, patience_.read_timeout, attempt), -1);
}

int Transport::receive(std::span<char> buffer) {
  const size_t wanted = std::min(buffer.size(), kLargestReceive);
  const auto attempt = [&] { return retrying([&] { return recv(descriptor_, buffer.data(), wanted, 0); }); };
  const int count = saving_error(with_patience(POLLIN, patience_.read_timeout, attempt));
  if (count > 0) {
    bytes_read_ += static_cast<unsigned>(count);
    telemetry_.received({buffer.data(), static_cast<size_t>(count)});
  }
  return count;
}

int Transport::send(std::span<iovec> pieces) {
  return saving_error(with_patience(POLLOUT, patience_.write_timeout, [&] { return send_more(pieces); }));
}

int Transport::send_more(std::span<iovec> pieces) {
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = pieces.size();
  // Without the flag, writing to a connection that the peer has closed would raise SIGPIPE, which
  // by default ends the process.
  const int count = retrying([&] { return sendmsg(descriptor_, &message, MSG_NOSIGNAL); });
  if (count > 0) {
    count_written(count);
    telemetry_.sent(pieces, static_cast<size_t>(count));
  }
  return count;
}

}  // namespace drovane::net
