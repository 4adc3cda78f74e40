/*
 * Socket and file transfers that carry on after an interrupting signal. Writing and sending share
 * one loop that also continues after short writes, while receiving makes a single successful call.
 */
#include "platform/retrying_io.h"

#include <drovane/platform/support.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/sigpipe_guard.h"

namespace drovane {
namespace {

template <typename Write>
size_t write_until_failure(const void* buffer, size_t length, Write write_some) {
  size_t done = 0;
  while (done < length) {
    // If 60 of 100 bytes go out, the next round offers the last 40.
    const ssize_t written = write_some(static_cast<const char*>(buffer) + done, length - done);
    if (written >= 0) {
      done += static_cast<size_t>(written);
    } else if (errno != EINTR) {
      break;
    }
  }
  return done;
}

// The caller of an all-or-nothing function does not learn how much went out before the failure.
ssize_t all_or_failure(size_t done, size_t length) {
  return done == length ? static_cast<ssize_t>(length) : -1;
}

}  // namespace

size_t send_until_failure(int fd, const void* buffer, size_t length) {
  // MSG_NOSIGNAL turns a broken pipe into an error for this call alone. write() has no such flag,
  // hence the guard in retry_write().
  return write_until_failure(
      buffer, length, [fd](const char* data, size_t size) { return send(fd, data, size, MSG_NOSIGNAL); });
}

}  // namespace drovane

using namespace drovane;

ssize_t retry_write(int fd, const void* buffer, size_t length) noexcept {
  const SigpipeGuard guard;
  const auto write_some = [fd](const char* data, size_t size) { return write(fd, data, size); };
  return all_or_failure(write_until_failure(buffer, length, write_some), length);
}

ssize_t retry_send(int fd, const void* buffer, size_t length) noexcept {
  return all_or_failure(send_until_failure(fd, buffer, length), length);
}

ssize_t retry_recvv(int fd, const iovec* buffers, int count) noexcept {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(buffers);
  message.msg_iovlen = static_cast<size_t>(count);
  // Retries only on EINTR, so the result may be less than the buffers hold.
  return TEMP_FAILURE_RETRY(recvmsg(fd, &message, 0));
}
