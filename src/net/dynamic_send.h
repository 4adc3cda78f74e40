#pragma once

#include <optional>

#include "net/output.h"

namespace drovane::net {

// Sends what a dynamic source provides, and keeps its place between calls.
class DynamicSender {
 public:
  DynamicSender(Transport& transport, Output& output)
      : transport_(transport),
        output_(output),
        writeable_{WAITINGFOR_NONE, transport.descriptor(), WAITINGFOR_WRITEABLE} {}

  // As ASock_SendDynamic(). Having sent its `share` of bytes, it acts as if the socket took no more.
  int send(ASockDynamicSource& source, WaitingFor** wait, std::optional<unsigned> share = std::nullopt);

  // For when the source's memory may be gone before the next send.
  void forget_chunk() { chunk_ = {}; }

 private:
  // Each of these steps returns a negative code, or anything else to go on.
  int advance(ASockDynamicSource& source, size_t to_come);
  int read_and_flush(ASockDynamicSource& source);
  int send_directly(ASockDynamicSource& source);
  int borrow_chunk(ASockDynamicSource& source);
  int flush();

  Transport& transport_;
  Output& output_;
  Unsent chunk_;
  WaitingFor writeable_;
  WaitingFor* blocked_on_ = nullptr;
};

}  // namespace drovane::net
