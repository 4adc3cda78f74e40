#pragma once

#include "net/byte_buffer.h"
#include "net/bytes.h"
#include "net/transport.h"

namespace drovane::net {

// Output is worth a system call of its own once this much has gathered.
constexpr size_t kFlushSize = 8192;

// A socket's buffered output, which leaves ahead of whatever is sent next.
class Output {
 public:
  Output(Transport& transport, DbllMemCx* memory) : transport_(transport), held_(memory) {}

  ByteBuffer& held() { return held_; }

  // Appends, after trying to send if much has gathered and the socket does not block.
  void buffer(std::string_view bytes);

  // Tries to send the held output and `later`, if they come to much.
  void flush_with(ByteBuffer& later);

  // Appends the bytes of `later`, which is left unspecified.
  void take_over(ByteBuffer& later);

  // Sends the held output and then `data`, for as long as the socket takes them, and removes from both what
  // went. Returns the number of bytes, or a code when none went.
  int ASock_VSendv(Unsent& data);

  // The same, but counts only bytes of `data`, and gives ASOCK_WOULDBLOCK while output is still held.
  int send(Unsent& data);

 private:
  // Returns what is left of `bytes`. A failure will show again when somebody asks for a result.
  std::string_view try_to_send(std::string_view bytes);

  Transport& transport_;
  ByteBuffer held_;
};

}  // namespace drovane::net
