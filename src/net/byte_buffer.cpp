#include "net/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace drovane::net {
namespace {

constexpr size_t kSmallestGrowth = 512;

}  // namespace

ByteBuffer::~ByteBuffer() { memory_->reallocate(memory_, block_, 0); }

void ByteBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  block_ = static_cast<char*>(memory_->reallocate(memory_, block_, capacity));
  capacity_ = capacity;
}

void ByteBuffer::append(std::string_view bytes) {
  if (bytes.size() > room()) reserve(capacity_ + std::max(bytes.size(), kSmallestGrowth));
  if (bytes.size() > room() - start_) move_to(0);
  size_ += bytes.copy(block_ + start_ + size_, bytes.size());
}

void ByteBuffer::prepend(std::string_view bytes) {
  reserve(size_ + bytes.size());
  if (bytes.size() > start_) move_to(bytes.size());
  start_ -= bytes.size();
  size_ += bytes.copy(block_ + start_, bytes.size());
}

std::span<char> ByteBuffer::free_space() {
  move_to(0);
  return {block_ + size_, room()};
}

void ByteBuffer::swap(ByteBuffer& other) {
  std::swap(block_, other.block_);
  std::swap(capacity_, other.capacity_);
  std::swap(start_, other.start_);
  std::swap(size_, other.size_);
}

void ByteBuffer::move_to(size_t start) {
  if (start != start_) std::memmove(block_ + start, block_ + start_, size_);
  start_ = start;
}

}  // namespace drovane::net
