#pragma once

#include <drovane/asock.h>
#include <drovane/platform/memory_context.h>

#include "net/async_actions.h"
#include "net/dynamic_send.h"
#include "net/input.h"
#include "net/output.h"
#include "net/socket_tie.h"
#include "net/transport.h"

// Lives in its own memory context, with its buffers.
struct ASock {
  ASock(DbllMemCx* context, int descriptor)
      : memory(context),
        transport(descriptor),
        input(transport, context),
        output(transport, context),
        stream(transport, output) {}

  // Appends to the output in the order of the calls, so behind any queued writes.
  void buffer(std::string_view bytes) {
    if (writes.empty()) {
      output.buffer(bytes);
    } else {
      drovane::net::buffer_behind_writes(*this, bytes);
    }
  }

  DbllMemCx* const memory;
  drovane::net::Transport transport;
  drovane::net::Input input;
  drovane::net::Output output;
  drovane::net::DynamicSender stream;
  drovane::net::ActionQueue reads;
  drovane::net::ActionQueue writes;
  std::list<const drovane::net::SocketTie*> ties;
};
