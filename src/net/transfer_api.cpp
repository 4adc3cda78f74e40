// The transfers that take place inside the call.
#include "net/socket.h"

using namespace drovane::net;

// Returns a count or an ASOCK_* code, like the other transfers here.
int ASock_Recv(ASock* sock, void* buffer, int length) noexcept {
  return sock ? sock->input.receive(room_at(buffer, length)) : ASOCK_ERROR;
}

void ASock_UnRecv(ASock* sock, const void* bytes, int length) noexcept {
  if (sock) sock->input.push_back(bytes_at(bytes, length));
}

int ASock_GetLine(ASock* sock, char** line) noexcept {
  return sock ? sock->input.ASock_InternalGetLine(line) : ASOCK_ERROR;
}

// Goes through the socket, not straight to its output, to keep its place behind queued writes.
void ASock_Buffer(ASock* sock, const void* bytes, int length) noexcept {
  if (sock) sock->buffer(bytes_at(bytes, length));
}

int ASock_Send(ASock* sock, const void* bytes, int length) noexcept {
  if (!sock) return ASOCK_ERROR;
  Unsent data(bytes_at(bytes, length));
  const int sent = sock->output.send(data);
  // A send that took none of the bytes is reported as ASOCK_WOULDBLOCK, so 0 is left for a request
  // without bytes.
  return sent == 0 && length > 0 ? ASOCK_WOULDBLOCK : sent;
}

int ASock_Sendv(ASock* sock, const iovec* pieces, int count) noexcept {
  if (!sock) return ASOCK_ERROR;
  Unsent data(pieces, count);
  // Here a result of 0 is passed on as it is.
  return sock->output.send(data);
}

// The source is dereferenced and must not be null.
int ASock_SendDynamic(ASock* sock, ASockDynamicSource* source, WaitingFor** wait) noexcept {
  return sock ? sock->stream.send(*source, wait) : ASOCK_ERROR;
}
