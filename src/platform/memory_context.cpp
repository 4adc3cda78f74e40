/*
 * A memory context whose blocks all go when it is destroyed. One callback allocates, resizes and
 * frees: each block carries a header that links it into a ring in its context, and the destructor
 * walks that ring.
 */
#include <drovane/platform/memory_context.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/c_memory.h"

namespace drovane {
namespace {

// Precedes each block, and links it into its context's ring.
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader* previous;
  BlockHeader* next;
};

class MemoryContext : public DbllMemCx {
 public:
  explicit MemoryContext(bool zero_fill)
      : DbllMemCx{reallocate_block, destroy_context}, zero_fill_(zero_fill) {}
  // The blocks at both ends of the ring point into this object, so it cannot be copied or moved.
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;

  ~MemoryContext() {
    // The next pointer is read before its header is freed.
    for (BlockHeader* header = ring_.next; header != &ring_;) std::free(std::exchange(header, header->next));
  }

 private:
  static void* reallocate_block(DbllMemCx* context, void* block, size_t size) noexcept {
    // Unlinked first, since resizing may move the block and leave its neighbours pointing at freed
    // memory.
    BlockHeader* old = block ? unlink(block) : nullptr;
    if (size > 0) return static_cast<MemoryContext*>(context)->resize(old, size);
    // Size zero frees the block; with a null block nothing happens.
    std::free(old);
    return nullptr;
  }

  static void destroy_context(DbllMemCx* context) noexcept { delete static_cast<MemoryContext*>(context); }

  static BlockHeader* unlink(void* block) {
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    header->previous->next = header->next;
    header->next->previous = header->previous;
    return header;
  }

  void* link(BlockHeader* header) {
    *header = {&ring_, ring_.next};
    ring_.next->previous = header;
    ring_.next = header;
    return header + 1;
  }

  void* resize(BlockHeader* old, size_t size) {
    void* storage = nullptr;
    // Keeps the sum below from overflowing. A larger request leaves the storage null, like a
    // failed allocation.
    if (size <= PTRDIFF_MAX - sizeof(BlockHeader)) {
      const size_t total = sizeof(BlockHeader) + size;
      storage = !old && zero_fill_ ? std::calloc(1, total) : std::realloc(old, total);
    }
    return link(static_cast<BlockHeader*>(allocated_or_die(storage)));
  }

  // The ring's fixed member. It points to itself when empty, so linking and unlinking need no null
  // checks.
  BlockHeader ring_{&ring_, &ring_};
  bool zero_fill_;
};

}  // namespace
}  // namespace drovane

DbllMemCx* DbllMemCx_New(int /*reserved*/, int zero_fill) noexcept {
  return std::make_unique<drovane::MemoryContext>(zero_fill != 0).release();
}
