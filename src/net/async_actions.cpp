#include "net/async_actions.h"

#include <memory>
#include <utility>

#include "net/socket.h"

namespace drovane::net {

enum ActionType {
  ASYNC_WRITE,
  ASYNC_READ,
  ASYNC_GETLINE,
  ASYNC_ROUNDTRIP,
  ASYNC_WRITEV,
  ASYNC_SENDDYNAMIC,
  ASYNC_BUFFERED
};

// The record of a dispatcher's operation; but an ASYNC_BUFFERED one belongs to its socket.
struct AsyncAction {
  ASock* sock;
  ActionType type;
  GDisp* dispatcher = nullptr;
  int* result = nullptr;

  ActionQueue* queue = nullptr;  // null once the action has ended, when the socket may be gone
  ActionQueue::iterator position{};

  Unsent unsent{};
  ASockDynamicSource* source = nullptr;
  std::span<char> destination{};
  size_t progress = 0;
  char** line = nullptr;
  std::shared_ptr<const void> pinned_line{};
};

namespace {

struct BufferedOutput : AsyncAction {
  explicit BufferedOutput(ASock& owner) : AsyncAction{&owner, ASYNC_BUFFERED}, bytes(owner.memory) {}
  ByteBuffer bytes;
};

// How much of a stream goes to a fast reader before the other connections get a turn.
constexpr unsigned kStreamShare = 256 * 1024;

void AsyncAction_WriteableCB(void* record) noexcept;
void AsyncAction_ReadableCB(void* record) noexcept;
void AsyncAction_GLReadableCB(void* record) noexcept;

// Whether the action has become the head.
bool link(AsyncAction& action, ActionQueue& queue) {
  action.queue = &queue;
  action.position = queue.insert(queue.end(), &action);
  return queue.size() == 1;
}

void unlink(AsyncAction& action) {
  // The source may be released as soon as its action has ended.
  if (action.type == ASYNC_SENDDYNAMIC && action.queue->front() == &action)
    action.sock->stream.forget_chunk();
  std::exchange(action.queue, nullptr)->erase(action.position);
}

void finish(AsyncAction& action, int result) {
  if (action.result) *action.result = result;
  if (result == ASOCK_ERROR)
    GDisp_SetAsyncError(action.dispatcher, &action, action.sock->transport.last_error());
  unlink(action);
  GDisp_Leave(action.dispatcher, &action);
}

// ---- The read queue ----

bool reads_line(const AsyncAction& action) { return action.type != ASYNC_READ; }

void await_input(ASock& sock) {
  if (sock.reads.empty()) return;
  AsyncAction* head = sock.reads.front();
  ASock_Readable(&sock, head->dispatcher,
                 reads_line(*head) ? AsyncAction_GLReadableCB : AsyncAction_ReadableCB, head);
}

void AsyncAction_ReadableCB(void* record) noexcept {
  AsyncAction& action = *static_cast<AsyncAction*>(record);
  ASock& sock = *action.sock;
  const int count = sock.input.receive(action.destination.subspan(action.progress));
  if (count >= 0) {
    action.progress += static_cast<size_t>(count);
    if (count == 0 || action.progress == action.destination.size()) {
      finish(action, static_cast<int>(action.progress));
    }
  } else if (count != ASOCK_WOULDBLOCK) {
    finish(action, ASOCK_ERROR);
  }
  await_input(sock);
}

void AsyncAction_GLReadableCB(void* record) noexcept {
  ASock& sock = *static_cast<AsyncAction*>(record)->sock;
  while (!sock.reads.empty() && reads_line(*sock.reads.front())) {
    AsyncAction& action = *sock.reads.front();
    const int result = sock.input.ASock_InternalGetLine(action.line);
    if (result == ASOCK_WOULDBLOCK) break;
    if (result > 0) action.pinned_line = sock.input.pin_line();
    finish(action, result);
  }
  await_input(sock);
}

void queue_line_read(AsyncAction& action) {
  if (link(action, action.sock->reads)) AsyncAction_GLReadableCB(&action);
}

// ---- The write queue ----

BufferedOutput* as_buffered(AsyncAction* action) {
  return action->type == ASYNC_BUFFERED ? static_cast<BufferedOutput*>(action) : nullptr;
}

BufferedOutput* buffered_head(ASock& sock) {
  return sock.writes.empty() ? nullptr : as_buffered(sock.writes.front());
}

void merge_buffered_heads(ASock& sock) {
  while (BufferedOutput* head = buffered_head(sock)) {
    sock.output.take_over(head->bytes);
    unlink(*head);
    std::destroy_at(head);
    sock.memory->reallocate(sock.memory, head, 0);
  }
}

void await_output(ASock& sock) {
  if (BufferedOutput* head = buffered_head(sock)) sock.output.flush_with(head->bytes);
  merge_buffered_heads(sock);
  if (sock.writes.empty()) return;
  AsyncAction* head = sock.writes.front();
  ASock_Writeable(&sock, head->dispatcher, AsyncAction_WriteableCB, head);
}

void continue_write(AsyncAction& action) {
  ASock& sock = *action.sock;
  const int sent = sock.output.send(action.unsent);
  if (sent >= 0 && action.unsent.empty()) {
    if (action.type == ASYNC_ROUNDTRIP) {
      unlink(action);
      queue_line_read(action);
    } else {
      finish(action, 0);
    }
  } else if (sent < 0 && sent != ASOCK_WOULDBLOCK) {
    finish(action, ASOCK_ERROR);
  }
  await_output(sock);
}

void continue_stream(AsyncAction& action) {
  ASock& sock = *action.sock;
  WaitingFor* wait = nullptr;
  const int result = sock.stream.send(*action.source, &wait, kStreamShare);
  if (result == ASOCK_WOULDBLOCK) {
    GDisp_WaitingFor(action.dispatcher, wait, AsyncAction_WriteableCB, &action);
  } else {
    finish(action, result == 0 ? 0 : ASOCK_ERROR);
    await_output(sock);
  }
}

void AsyncAction_WriteableCB(void* record) noexcept {
  AsyncAction& action = *static_cast<AsyncAction*>(record);
  if (action.type == ASYNC_SENDDYNAMIC) {
    continue_stream(action);
  } else {
    continue_write(action);
  }
}

void queue_write(AsyncAction& action) {
  if (link(action, action.sock->writes)) AsyncAction_WriteableCB(&action);
}

// ---- Records ----

// An action is still queued here only when its socket or its dispatcher is being deleted.
int AsyncAction_Cleanup(void* record) noexcept {
  auto* action = static_cast<AsyncAction*>(record);
  if (action->queue) {
    GDisp_Cancel(action->dispatcher, nullptr, action);
    unlink(*action);
    merge_buffered_heads(*action->sock);
  }
  std::destroy_at(action);
  return 0;
}

AsyncAction& enter(ASock* sock, ActionType type, int* result, GDisp* dispatcher, GDispCallback callback,
                   void* argument) {
  void* record = GDisp_Enter(dispatcher, sizeof(AsyncAction), callback, argument, AsyncAction_Cleanup);
  return *new (record) AsyncAction{sock, type, dispatcher, result};
}

}  // namespace

void buffer_behind_writes(ASock& sock, std::string_view bytes) {
  BufferedOutput* tail = as_buffered(sock.writes.back());
  if (!tail) {
    tail = new (sock.memory->reallocate(sock.memory, nullptr, sizeof(BufferedOutput))) BufferedOutput(sock);
    link(*tail, sock.writes);
  }
  tail->bytes.append(bytes);
}

void abandon_actions(ASock& sock) {
  for (const ActionQueue* queue : {&sock.reads, &sock.writes}) {
    while (!queue->empty()) GDisp_Abandon(queue->front()->dispatcher, queue->front());
  }
  while (!sock.ties.empty()) sock.ties.front()->abandon();
}

}  // namespace drovane::net

using namespace drovane::net;

void ASock_AsyncWrite(ASock* sock, const void* bytes, int length, int* result, GDisp* dispatcher,
                      GDispCallback callback, void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_WRITE, result, dispatcher, callback, argument);
  action.unsent = Unsent(bytes_at(bytes, length));
  queue_write(action);
}

void ASock_AsyncWritev(ASock* sock, const iovec* pieces, int count, int* result, GDisp* dispatcher,
                       GDispCallback callback, void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_WRITEV, result, dispatcher, callback, argument);
  action.unsent = Unsent(pieces, count);
  queue_write(action);
}

void ASock_AsyncSendDynamic(ASock* sock, ASockDynamicSource* source, int* result, GDisp* dispatcher,
                            GDispCallback callback, void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_SENDDYNAMIC, result, dispatcher, callback, argument);
  action.source = source;
  queue_write(action);
}

void ASock_LineModeRoundTrip(ASock* sock, const void* bytes, int length, char** line, int* result,
                             GDisp* dispatcher, GDispCallback callback, void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_ROUNDTRIP, result, dispatcher, callback, argument);
  action.unsent = Unsent(bytes_at(bytes, length));
  action.line = line;
  queue_write(action);
}

void ASock_AsyncRead(ASock* sock, void* buffer, int length, int* result, GDisp* dispatcher,
                     GDispCallback callback, void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_READ, result, dispatcher, callback, argument);
  action.destination = room_at(buffer, length);
  if (link(action, sock->reads)) AsyncAction_ReadableCB(&action);
}

void ASock_AsyncGetLine(ASock* sock, char** line, int* result, GDisp* dispatcher, GDispCallback callback,
                        void* argument) noexcept {
  if (!sock) return;
  AsyncAction& action = enter(sock, ASYNC_GETLINE, result, dispatcher, callback, argument);
  action.line = line;
  queue_line_read(action);
}
