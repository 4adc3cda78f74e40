#pragma once

#include <drovane/asock.h>

#include <list>
#include <string_view>

namespace drovane::net {

struct AsyncAction;

// Only the head of a queue is worked on. Between calls into the library it is never ASYNC_BUFFERED, and it
// has exactly one wait with its dispatcher.
using ActionQueue = std::list<AsyncAction*>;

// Keeps `bytes` back until the writes that are queued now have ended.
void buffer_behind_writes(ASock& sock, std::string_view bytes);

// Empties both queues, and ends the operations that are tied to the socket, without calling anybody back.
void abandon_actions(ASock& sock);

}  // namespace drovane::net
