#pragma once

#include <drovane/platform/prot.h>

#include <span>

#include "platform/stream_buffer.h"

// The calls that fail return -1 or false with errno set.
struct ProtStream {
 public:
  ProtStream(int fd, ProtDirection direction) : fd_(fd), direction_(direction) {}

  int fd() const { return fd_; }
  size_t pending() const { return buffer_.size(); }
  void discard_buffered() { buffer_.clear(); }

  bool would_block() const { return would_block_; }
  void set_would_block(bool would_block) { would_block_ = would_block; }

  // Sets the would-block flag by the kind of `error`.
  void note_failure(int error);

  void set_io_function(ProtIoFunc function, void* argument);
  void* io_argument() const { return io_argument_; }

  int timeout() const { return timeout_seconds_; }
  void set_timeout(int seconds) { timeout_seconds_ = seconds; }

  // False when the read time-out passes without input. Without a time-out it does not wait.
  bool await_input() const;

  ssize_t read(std::span<char> out);
  ssize_t read_line(std::span<char> out);

  bool write(std::span<const char> bytes);
  bool flush();

 private:
  ssize_t transfer(std::span<char> bytes);
  ssize_t transfer_directly(std::span<char> bytes);
  ssize_t fill();
  ssize_t take(std::span<char> out);
  size_t write_out(std::span<const char> bytes);
  bool check_writable() const;

  int fd_;
  ProtDirection direction_;
  drovane::StreamBuffer buffer_;
  ProtIoFunc io_function_ = nullptr;
  void* io_argument_ = nullptr;
  int timeout_seconds_ = 0;
  bool would_block_ = false;
  int write_error_ = 0;
};
