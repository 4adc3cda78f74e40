#include "net/output.h"

#include <algorithm>
#include <array>
#include <climits>

namespace drovane::net {
namespace {

// As much of the held output and the data as one system call may be offered.
class Batch {
 public:
  Batch(std::string_view held, const Unsent& data, size_t most_bytes) : bytes_left_(most_bytes) {
    add(held);
    add(data.first());
    for (const iovec& piece : data.rest()) {
      if (count_ == pieces_.size()) break;
      add(bytes_of(piece));
    }
  }

  std::span<iovec> pieces() { return {pieces_.data(), count_}; }

 private:
  void add(std::string_view bytes) {
    bytes = bytes.substr(0, bytes_left_);
    bytes_left_ -= bytes.size();
    if (!bytes.empty()) pieces_[count_++] = to_iovec(bytes);
  }

  std::array<iovec, IOV_MAX> pieces_;
  size_t count_ = 0;
  size_t bytes_left_;
};

}  // namespace

void Output::buffer(std::string_view bytes) {
  const bool crowded = bytes.size() > held_.room() && held_.size() + bytes.size() >= kFlushSize;
  if (crowded && !transport_.patience().bBlock) bytes = try_to_send(bytes);
  held_.append(bytes);
}

void Output::flush_with(ByteBuffer& later) {
  if (held_.size() + later.size() >= kFlushSize)
    later.consume(later.size() - try_to_send(later.view()).size());
}

void Output::take_over(ByteBuffer& later) {
  if (held_.empty() && !later.empty()) {
    held_.swap(later);
  } else {
    held_.append(later.view());
  }
}

int Output::ASock_VSendv(Unsent& data) {
  int total = 0;
  while (total < INT_MAX && !(held_.empty() && data.empty())) {
    Batch batch(held_.view(), data, static_cast<size_t>(INT_MAX - total));
    const int sent = total == 0 ? transport_.send(batch.pieces()) : transport_.send_more(batch.pieces());
    if (sent < 0) return total == 0 ? sent : total;
    const size_t from_held = std::min(static_cast<size_t>(sent), held_.size());
    held_.consume(from_held);
    data.ASock_AdjustIov(static_cast<size_t>(sent) - from_held);
    total += sent;
  }
  return total;
}

int Output::send(Unsent& data) {
  const size_t was_held = held_.size();
  const int sent = ASock_VSendv(data);
  if (sent < 0) return sent;
  return held_.empty() ? sent - static_cast<int>(was_held) : ASOCK_WOULDBLOCK;
}

std::string_view Output::try_to_send(std::string_view bytes) {
  Unsent data(bytes);
  ASock_VSendv(data);
  return data.first();
}

}  // namespace drovane::net
