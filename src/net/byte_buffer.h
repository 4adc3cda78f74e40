#pragma once

#include <drovane/platform/memory_context.h>

#include <span>
#include <string_view>

namespace drovane::net {

// Bytes that join at the back and leave at the front, in a block of a memory context. It never shrinks, and
// moves its bytes only to make room.
class ByteBuffer {
 public:
  explicit ByteBuffer(DbllMemCx* memory) : memory_(memory) {}
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  std::string_view view() const { return {block_ + start_, size_}; }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  size_t room() const { return capacity_ - size_; }

  void reserve(size_t capacity);
  void append(std::string_view bytes);
  void prepend(std::string_view bytes);

  // All of the room, to be filled from its start and then committed.
  std::span<char> free_space();
  void commit(size_t count) { size_ += count; }

  void consume(size_t count) {
    size_ -= count;
    start_ = size_ == 0 ? 0 : start_ + count;
  }

  // Both must be of one context.
  void swap(ByteBuffer& other);

 private:
  void move_to(size_t start);

  DbllMemCx* memory_;
  char* block_ = nullptr;
  size_t capacity_ = 0;
  size_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace drovane::net
