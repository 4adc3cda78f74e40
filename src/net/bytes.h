// Views of a caller's bytes.
#pragma once

#include <sys/uio.h>

#include <span>
#include <string_view>

#include "base/assertion.h"

namespace drovane::net {

inline size_t checked_size(int length) {
  DROVANE_ASSERT(length >= 0);
  return static_cast<size_t>(length);
}

inline std::string_view bytes_at(const void* bytes, int length) {
  return {static_cast<const char*>(bytes), checked_size(length)};
}

inline std::span<char> room_at(void* buffer, int length) {
  return {static_cast<char*>(buffer), checked_size(length)};
}

inline std::string_view bytes_of(const iovec& piece) {
  return {static_cast<const char*>(piece.iov_base), piece.iov_len};
}

inline iovec to_iovec(std::string_view bytes) { return {const_cast<char*>(bytes.data()), bytes.size()}; }

// What remains to be sent of one piece or of an array of them. The caller's array is never changed.
class Unsent {
 public:
  Unsent() = default;
  explicit Unsent(std::string_view bytes) : first_(bytes) {}
  Unsent(const iovec* pieces, int count) : rest_(pieces, checked_size(count)) { ASock_AdjustIov(0); }

  bool empty() const { return first_.empty(); }
  std::string_view first() const { return first_; }
  std::span<const iovec> rest() const { return rest_; }

  // Passes over `sent` bytes and any empty pieces behind them.
  void ASock_AdjustIov(size_t sent) {
    while (sent >= first_.size() && !rest_.empty()) {
      sent -= first_.size();
      first_ = bytes_of(rest_.front());
      rest_ = rest_.subspan(1);
    }
    first_.remove_prefix(sent);
  }

 private:
  std::string_view first_;
  std::span<const iovec> rest_;
};

}  // namespace drovane::net
