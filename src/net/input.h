#pragma once

#include <memory>
#include <string>

#include "net/byte_buffer.h"
#include "net/line_scanner.h"
#include "net/transport.h"

namespace drovane::net {

// A socket's buffered input, read as bytes or as lines. Results are those of the public calls.
class Input {
 public:
  Input(Transport& transport, DbllMemCx* memory) : transport_(transport), buffer_(memory) {}

  void reserve(size_t capacity) { buffer_.reserve(capacity); }
  void set_line_mode(bool strict, int terminator_mode, int max_length);

  int receive(std::span<char> destination);
  void push_back(std::string_view bytes);
  int ASock_InternalGetLine(char** line);

  // Keeps the latest line from being overwritten or released for as long as the result is held.
  std::shared_ptr<const void> pin_line() const { return line_; }

  // Whether a read might succeed although nothing more arrives.
  bool worth_trying() const { return !buffer_.empty() && !needs_more_; }

 private:
  int fill();
  int deliver(const LineScanner::Finding& found, char** line);
  void start_afresh();

  Transport& transport_;
  ByteBuffer buffer_;
  LineScanner scanner_;
  int terminator_mode_ = ASOCK_LINE_STRIP;
  bool needs_more_ = false;
  std::shared_ptr<std::string> line_;
};

}  // namespace drovane::net
