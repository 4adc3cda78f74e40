// A socket's life, its settings and its readiness.
#include "net/socket.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "base/handle.h"

namespace drovane::net {
namespace {

// The connections that may wait to be accepted on a socket from ASock_NewBound; ASock_Listen takes
// its caller's number instead.
constexpr int kBacklog = 5;
constexpr int kOn = 1;
// Lingering for zero seconds makes close() drop unsent data and reset the connection. This is what
// a socket gets unless ASock_Delete is told to be graceful.
constexpr linger kResetOnClose{1, 0};
// With lingering off, close() returns at once and the kernel still tries to deliver what it has
// queued.
constexpr linger kOrderlyClose{0, 0};

// A descriptor that lacks an option is still of use, so failures are ignored.
template <typename Value>
void set_option(int descriptor, int name, const Value& value) {
  setsockopt(descriptor, SOL_SOCKET, name, &value, sizeof value);
}

// Gives a descriptor the settings that the rest of the code counts on. It is non-blocking even for
// a socket in blocking mode, because Transport does the waiting with poll().
void prepare(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  // The flag is added to those already set. After a failed F_GETFL there is nothing to add it to:
  // -1 would switch on every flag.
  if (flags >= 0) fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  // Urgent data then arrives in the ordinary stream, where a plain recv() finds it.
  set_option(descriptor, SO_OOBINLINE, kOn);
  set_option(descriptor, SO_LINGER, kResetOnClose);
}

// The option has to be set before bind() to count. It lets a restarted server take its port while
// old connections still sit in TIME_WAIT.
int bind_reusing(int descriptor, const sockaddr* address, socklen_t length) {
  set_option(descriptor, SO_REUSEADDR, kOn);
  return bind(descriptor, address, length);
}

UniqueFd new_descriptor() { return UniqueFd(socket(AF_INET, SOCK_STREAM, 0)); }

}  // namespace
}  // namespace drovane::net

using namespace drovane;
using namespace drovane::net;

// Wraps an existing descriptor, or none if it is -1. The object is placed in the memory context
// that it is handed, so that destroying the context frees both.
ASock* ASock_SockNew(int descriptor) noexcept {
  DbllMemCx* memory = DbllMemCx_New(0, 1);
  auto* sock = new (memory->reallocate(memory, nullptr, sizeof(ASock))) ASock(memory, descriptor);
  if (descriptor != -1) prepare(descriptor);
  // Failed options may have left an error number that means nothing to the caller.
  errno = 0;
  return sock;
}

ASock* ASock_New() noexcept {
  UniqueFd descriptor = new_descriptor();
  return descriptor ? ASock_SockNew(descriptor.release()) : nullptr;
}

// The port goes into the address unchanged, so it must be in network byte order. The address must
// not be null.
ASock* ASock_NewBound(const in_addr* address, in_port_t port) noexcept {
  const sockaddr_in name{AF_INET, port, *address, {}};
  UniqueFd descriptor = new_descriptor();
  // The steps run in this order and stop at the first failure, with the descriptor still owned
  // here and not yet by a socket.
  if (!descriptor ||
      bind_reusing(descriptor.get(), reinterpret_cast<const sockaddr*>(&name), sizeof name) != 0 ||
      listen(descriptor.get(), kBacklog) != 0) {
    return nullptr;
  }
  return ASock_SockNew(descriptor.release());
}

// Returns a bare descriptor, or -1 on failure, also when no connection is waiting. The local
// address is filled in only after a success, and only if asked for.
int ASock_AcceptSocket(ASock* listener, sockaddr* peer, socklen_t* peer_length, sockaddr* local,
                       socklen_t* local_length) noexcept {
  if (!listener) return -1;
  const int descriptor = listener->transport.accept(peer, peer_length);
  if (descriptor >= 0 && local) getsockname(descriptor, local, local_length);
  return descriptor;
}

ASock* ASock_Accept(ASock* listener, sockaddr* peer, socklen_t* peer_length, sockaddr* local,
                    socklen_t* local_length) noexcept {
  const int descriptor = ASock_AcceptSocket(listener, peer, peer_length, local, local_length);
  // This also catches a null listener, for which the call above returns -1, before the listener is
  // used below.
  if (descriptor < 0) return nullptr;
  ASock* sock = ASock_SockNew(descriptor);
  // The new socket starts with the listener's blocking mode and both timeouts. Its telemetry hook
  // and line mode are not passed on.
  sock->transport.patience() = listener->transport.patience();
  return sock;
}

// Closes the descriptor as well, which ASock_SockDelete leaves open.
void ASock_Delete(ASock* sock, int graceful) noexcept {
  if (!sock) return;
  // Declared first and so destroyed last: the descriptor stays open until the actions are
  // abandoned and the telemetry hook is closed.
  const UniqueFd descriptor(sock->transport.descriptor());
  if (graceful == ASOCK_CLOSE_GRACEFUL) set_option(descriptor.get(), SO_LINGER, kOrderlyClose);
  ASock_SockDelete(sock);
}

// Frees the socket but not its descriptor, which then belongs to the caller.
void ASock_SockDelete(ASock* sock) noexcept {
  if (!sock) return;
  // This comes first, while the queues, ties and buffers of the socket still exist.
  abandon_actions(*sock);
  sock->transport.telemetry().close();
  // The pointer is copied out because the member is gone once the object is destroyed, and the
  // context holds the object's own storage.
  DbllMemCx* memory = sock->memory;
  std::destroy_at(sock);
  memory->destroy(memory);
}

// Only changes whether Transport waits; the descriptor itself stays non-blocking.
int ASock_SetBlockingMode(ASock* sock, int blocking) noexcept {
  if (!sock || sock->transport.descriptor() == -1) return ASOCK_ERROR;
  sock->transport.patience().bBlock = blocking != 0;
  return 0;
}

// Counts only in blocking mode, for accepting too. The value goes to poll(): 0 gives up at once if
// nothing is ready, and a negative one waits without limit.
void ASock_SetReadTimeout(ASock* sock, int milliseconds) noexcept {
  if (sock) sock->transport.patience().read_timeout = milliseconds;
}

void ASock_SetWriteTimeout(ASock* sock, int milliseconds) noexcept {
  if (sock) sock->transport.patience().write_timeout = milliseconds;
}

void ASock_SetTelemetryHook(ASock* sock, ASockTelemetryHook* hook) noexcept {
  if (sock) sock->transport.telemetry().set_hook(hook);
}

void ASock_SetLineMode(ASock* sock, int strict, int terminator_mode, int max_length) noexcept {
  if (sock) sock->input.set_line_mode(strict != 0, terminator_mode, max_length);
}

// A negative size would turn into a huge one in the cast, so it is ignored, as is zero.
void ASock_SizeSaveBuf(ASock* sock, int size) noexcept {
  if (sock && size > 0) sock->input.reserve(static_cast<size_t>(size));
}

int ASock_GetSocket(const ASock* sock) noexcept { return sock ? sock->transport.descriptor() : ASOCK_ERROR; }

int ASock_GetLastError(const ASock* sock) noexcept {
  return sock ? sock->transport.last_error() : ASOCK_ERROR;
}

// Either pointer may be null. The counters are unsigned and start again from 0 when they overflow.
void ASock_GetIOStatistics(const ASock* sock, unsigned* bytes_read, unsigned* bytes_written) noexcept {
  if (!sock) return;
  if (bytes_read) *bytes_read = sock->transport.bytes_read();
  if (bytes_written) *bytes_written = sock->transport.bytes_written();
}

int ASock_Bind(ASock* sock, const sockaddr* address, socklen_t address_length) noexcept {
  return sock ? bind_reusing(sock->transport.descriptor(), address, address_length) : ASOCK_ERROR;
}

int ASock_Listen(ASock* sock, int backlog) noexcept {
  return sock ? listen(sock->transport.descriptor(), backlog) : ASOCK_ERROR;
}

int ASock_Shutdown(ASock* sock, int how) noexcept {
  return sock ? shutdown(sock->transport.descriptor(), how) : ASOCK_ERROR;
}

int ASock_Readable(ASock* sock, GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  if (!sock) return ASOCK_ERROR;
  // Input that was already taken from the descriptor would not make it readable again, so waiting
  // on the descriptor could stall the caller. The callback is resumed instead.
  if (sock->input.worth_trying()) {
    GDisp_Resume(dispatcher, callback, argument);
  } else {
    GDisp_Readable(dispatcher, sock->transport.descriptor(), callback, argument);
  }
  return 0;
}

int ASock_Writeable(ASock* sock, GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  if (!sock) return ASOCK_ERROR;
  GDisp_Writeable(dispatcher, sock->transport.descriptor(), callback, argument);
  return 0;
}

int ASock_Acceptable(ASock* sock, GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  if (!sock) return ASOCK_ERROR;
  GDisp_Acceptable(dispatcher, sock->transport.descriptor(), callback, argument);
  return 0;
}

// A result of 0 says only that the request went to the dispatcher, not that the connection stands.
int ASock_Connect(ASock* sock, const sockaddr* address, socklen_t address_length, GDisp* dispatcher,
                  GDispCallback callback, void* argument) noexcept {
  if (!sock) return ASOCK_ERROR;
  GDisp_Connect(dispatcher, sock->transport.descriptor(), address, address_length, callback, argument);
  return 0;
}
