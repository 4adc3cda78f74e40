#pragma once

#include <drovane/asock.h>

#include <span>

#include "net/telemetry.h"

namespace drovane::net {

// When a system call that cannot proceed waits, and for how many milliseconds.
struct Patience {
  bool bBlock = false;
  int read_timeout = 0;
  int write_timeout = 0;
};

// The system calls on a socket's descriptor, with their retries, counters and telemetry. Results are counts
// or ASOCK_* codes.
class Transport {
 public:
  explicit Transport(int descriptor) : descriptor_(descriptor) {}

  int descriptor() const { return descriptor_; }
  Patience& patience() { return patience_; }
  Telemetry& telemetry() { return telemetry_; }
  int last_error() const { return last_error_; }
  unsigned bytes_read() const { return bytes_read_; }
  unsigned bytes_written() const { return bytes_written_; }

  // The new descriptor, or -1 with errno set.
  int accept(sockaddr* peer, socklen_t* peer_length);

  int receive(std::span<char> buffer);

  // Both make one transfer, of at most INT_MAX bytes in non-empty pieces, and may shorten a piece. The second
  // goes on from a transfer that succeeded: it neither waits nor saves an error.
  int send(std::span<iovec> pieces);
  int send_more(std::span<iovec> pieces);

  // For what a dynamic source has done on the descriptor by itself.
  void count_written(int count) { bytes_written_ += static_cast<unsigned>(count); }
  void save_error(int error_number) { last_error_ = error_number; }

 private:
  template <typename Attempt>
  int with_patience(short event, int timeout, Attempt attempt) const;
  int saving_error(int result);

  int descriptor_;
  Patience patience_;
  int last_error_ = 0;
  unsigned bytes_read_ = 0;
  unsigned bytes_written_ = 0;
  Telemetry telemetry_;
};

}  // namespace drovane::net
