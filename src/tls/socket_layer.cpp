#include "tls/socket_layer.h"

#include <drovane/platform/support.h>
#include <prerror.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>

#include "platform/retrying_io.h"

namespace drovane::tls {
namespace {

SocketLayer& layer_of(PRFileDesc* descriptor) { return *reinterpret_cast<SocketLayer*>(descriptor->secret); }

PRInt32 fail_with(PRErrorCode code, int os_error) {
  PR_SetError(code, os_error);
  return -1;
}

// A method of any signature that always fails.
template <PRErrorCode code, typename Result, typename... Arguments>
Result refuse(Arguments... /*arguments*/) noexcept {
  PR_SetError(code, 0);
  if constexpr (std::is_pointer_v<Result>) {
    return nullptr;
  } else {
    return static_cast<Result>(-1);
  }
}

template <typename Count>
Count nothing_available(PRFileDesc* /*descriptor*/) noexcept {
  return 0;
}

PRStatus leave_open(PRFileDesc* /*descriptor*/) noexcept { return PR_SUCCESS; }

PRInt32 layer_read(PRFileDesc* descriptor, void* buffer, PRInt32 amount) noexcept {
  if (amount < 0) return fail_with(PR_INVALID_ARGUMENT_ERROR, EINVAL);
  return layer_of(descriptor).receive({static_cast<char*>(buffer), static_cast<size_t>(amount)});
}

PRInt32 layer_write(PRFileDesc* descriptor, const void* buffer, PRInt32 amount) noexcept {
  if (amount < 0) return fail_with(PR_INVALID_ARGUMENT_ERROR, EINVAL);
  return layer_of(descriptor).send({static_cast<const char*>(buffer), static_cast<size_t>(amount)});
}

PRInt32 layer_recv(PRFileDesc* descriptor, void* buffer, PRInt32 amount, PRIntn /*flags*/,
                   PRIntervalTime /*timeout*/) noexcept {
  return layer_read(descriptor, buffer, amount);
}

PRInt32 layer_send(PRFileDesc* descriptor, const void* buffer, PRInt32 amount, PRIntn /*flags*/,
                   PRIntervalTime /*timeout*/) noexcept {
  return layer_write(descriptor, buffer, amount);
}

PRStatus layer_getpeername(PRFileDesc* descriptor, PRNetAddr* address) noexcept {
  return layer_of(descriptor).peer_address(address);
}

constexpr PRIOMethods ssl_vector = {
    .file_type = PR_DESC_SOCKET_TCP,
    .close = leave_open,
    .read = layer_read,
    .write = layer_write,
    .available = nothing_available,
    .available64 = nothing_available,
    .fsync = refuse<PR_INVALID_METHOD_ERROR>,
    .seek = refuse<PR_INVALID_METHOD_ERROR>,
    .seek64 = refuse<PR_INVALID_METHOD_ERROR>,
    .fileInfo = refuse<PR_INVALID_METHOD_ERROR>,
    .fileInfo64 = refuse<PR_INVALID_METHOD_ERROR>,
    .writev = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .connect = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .accept = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .bind = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .listen = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .shutdown = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .recv = layer_recv,
    .send = layer_send,
    .recvfrom = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .sendto = refuse<PR_INVALID_METHOD_ERROR>,
    .poll = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .acceptread = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .transmitfile = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .getsockname = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .getpeername = layer_getpeername,
    .reserved_fn_6 = refuse<PR_INVALID_METHOD_ERROR>,
    .reserved_fn_5 = refuse<PR_INVALID_METHOD_ERROR>,
    .getsocketoption = refuse<PR_INVALID_METHOD_ERROR>,
    .setsocketoption = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .sendfile = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .connectcontinue = refuse<PR_NOT_IMPLEMENTED_ERROR>,
    .reserved_fn_3 = refuse<PR_INVALID_METHOD_ERROR>,
    .reserved_fn_2 = refuse<PR_INVALID_METHOD_ERROR>,
    .reserved_fn_1 = refuse<PR_INVALID_METHOD_ERROR>,
    .reserved_fn_0 = refuse<PR_INVALID_METHOD_ERROR>,
};

}  // namespace

SocketLayer::SocketLayer(ProtStream& input, ProtStream& output, PRDescIdentity identity)
    : input_(input), output_(output) {
  descriptor_.methods = &ssl_vector;
  descriptor_.secret = reinterpret_cast<PRFilePrivate*>(this);
  descriptor_.identity = identity;
}

void SocketLayer::set_read_ahead(std::span<char> buffer) {
  read_ahead_ = buffer;
  unread_ = {};
}

void SocketLayer::shut() {
  shut_ = true;
  unread_ = {};
}

PRInt32 SocketLayer::receive(std::span<char> out) {
  input_.set_would_block(false);
  if (shut_) return fail_with(PR_IO_ERROR, EPROTO);
  const size_t taken = take_read_ahead(out);
  const auto delivered = static_cast<PRInt32>(taken);
  if (taken == out.size()) return delivered;

  // Bytes already delivered come first; the next call meets the failure again.
  if (!input_.await_input()) return delivered > 0 ? delivered : time_out();
  const ssize_t count = read_socket(out.subspan(taken));
  if (count < 0) return delivered > 0 ? delivered : fail(input_);
  return delivered + static_cast<PRInt32>(count);
}

size_t SocketLayer::take_read_ahead(std::span<char> out) {
  const size_t count = std::min(out.size(), unread_.size());
  std::copy_n(unread_.data(), count, out.data());
  unread_ = unread_.subspan(count);
  return count;
}

// Returns how much of `out` was filled; what else had arrived is in the read-ahead buffer.
ssize_t SocketLayer::read_socket(std::span<char> out) {
  const iovec pieces[] = {{out.data(), out.size()}, {read_ahead_.data(), read_ahead_.size()}};
  const ssize_t count = retry_recvv(input_.fd(), pieces, std::size(pieces));
  if (count <= std::ssize(out)) return count;

  unread_ = read_ahead_.first(static_cast<size_t>(count) - out.size());
  return std::ssize(out);
}

PRInt32 SocketLayer::send(std::span<const char> bytes) {
  output_.set_would_block(false);
  if (shut_) return fail_with(PR_IO_ERROR, EPROTO);
  // NSS sends again whatever is not reported as sent, so a send that stops part-way is no failure.
  const size_t sent = send_until_failure(output_.fd(), bytes.data(), bytes.size());
  return sent > 0 || bytes.empty() ? static_cast<PRInt32>(sent) : fail(output_);
}

PRStatus SocketLayer::peer_address(PRNetAddr* address) const {
  socklen_t size = sizeof *address;
  if (getpeername(input_.fd(), reinterpret_cast<sockaddr*>(address), &size) == 0) return PR_SUCCESS;
  PR_SetError(PR_UNKNOWN_ERROR, 0);
  return PR_FAILURE;
}

PRInt32 SocketLayer::time_out() {
  last_error_ = ETIMEDOUT;
  return fail_with(PR_IO_ERROR, EIO);
}

PRInt32 SocketLayer::fail(ProtStream& stream) {
  last_error_ = errno;
  stream.note_failure(last_error_);
  return fail_with(stream.would_block() ? PR_WOULD_BLOCK_ERROR : PR_IO_ERROR, last_error_);
}

}  // namespace drovane::tls
