#pragma once

#include <prio.h>

#include <span>

#include "platform/protocol_stream.h"

namespace drovane::tls {

// The NSPR layer under a connection's NSS socket. It reads and writes the streams' descriptors, past their
// buffers, and keeps their read time-out and would-block flags.
class SocketLayer {
 public:
  SocketLayer(ProtStream& input, ProtStream& output, PRDescIdentity identity);
  SocketLayer(const SocketLayer&) = delete;
  SocketLayer& operator=(const SocketLayer&) = delete;

  PRFileDesc* descriptor() { return &descriptor_; }

  void set_read_ahead(std::span<char> buffer);
  bool has_read_ahead() const { return !unread_.empty(); }

  // Fails every later receive and send, and drops what the read-ahead buffer holds.
  void shut();

  // The errno for the streams' callers, when NSS passes on a failure of this layer.
  int last_error() const { return last_error_; }

  // These return a count, or -1 with the NSPR error set.
  PRInt32 receive(std::span<char> out);
  PRInt32 send(std::span<const char> bytes);

  PRStatus peer_address(PRNetAddr* address) const;

 private:
  size_t take_read_ahead(std::span<char> out);
  ssize_t read_socket(std::span<char> out);
  PRInt32 time_out();
  PRInt32 fail(ProtStream& stream);

  ProtStream& input_;
  ProtStream& output_;
  PRFileDesc descriptor_{};
  std::span<char> read_ahead_;
  std::span<char> unread_;
  int last_error_ = 0;
  bool shut_ = false;
};

}  // namespace drovane::tls
