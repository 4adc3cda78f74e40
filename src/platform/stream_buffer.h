#pragma once

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace drovane {

// Bytes that are added at the back and taken from the front. It allocates on first use.
class StreamBuffer {
 public:
  std::string_view text() const { return {storage_.data() + begin_, size()}; }
  size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }

  // Room for `count` more bytes, of which commit() keeps the first few.
  std::span<char> prepare(size_t count) {
    if (storage_.size() - end_ < count) make_room(count);
    return {storage_.data() + end_, count};
  }
  void commit(size_t count) { end_ += count; }

  void append(std::span<const char> more) {
    std::ranges::copy(more, prepare(more.size()).data());
    commit(more.size());
  }

  void consume(size_t count) {
    begin_ += count;
    if (empty()) clear();
  }
  void clear() { begin_ = end_ = 0; }

 private:
  void make_room(size_t count) {
    if (begin_ > 0) std::ranges::copy(text(), storage_.data());
    end_ -= begin_;
    begin_ = 0;
    if (storage_.size() - end_ < count) storage_.resize(std::max(end_ + count, 2 * storage_.size()));
  }

  std::vector<char> storage_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace drovane
