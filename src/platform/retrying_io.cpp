#include <drovane/platform/support.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/sigpipe_guard.h"

namespace drovane {
namespace {

template <typename Write>
ssize_t write_all(const void* buffer, size_t length, Write write_some) {
  for (size_t done = 0; done < length;) {
    const ssize_t written = write_some(static_cast<const char*>(buffer) + done, length - done);
    if (written >= 0) {
      done += static_cast<size_t>(written);
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<ssize_t>(length);
}

}  // namespace
}  // namespace drovane

using namespace drovane;

ssize_t retry_write(int fd, const void* buffer, size_t length) noexcept {
  const SigpipeGuard guard;
  return write_all(buffer, length, [fd](const char* data, size_t size) { return write(fd, data, size); });
}

ssize_t retry_send(int fd, const void* buffer, size_t length) noexcept {
  return write_all(buffer, length,
                   [fd](const char* data, size_t size) { return send(fd, data, size, MSG_NOSIGNAL); });
}

ssize_t retry_recvv(int fd, const iovec* buffers, int count) noexcept {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(buffers);
  message.msg_iovlen = static_cast<size_t>(count);
  return TEMP_FAILURE_RETRY(recvmsg(fd, &message, 0));
}
