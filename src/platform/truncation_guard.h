// Shared mappings of files that somebody else may cut short.
//
// Touching a page of a mapping that lies past its file's end raises SIGBUS, which ends the process. Within a
// guarded mapping, the process's SIGBUS handler puts zeroed memory of the process's own in place of the whole
// mapping instead, so the access goes on, and marks the mapping as cut: its user must stop trusting it,
// since no other process sees what is stored there any more. A SIGBUS anywhere else goes to the handler that
// was there before, or ends the process as it would have. A daemon that sets a SIGBUS handler of its own
// after the first guard gives this up.
#pragma once

#include <atomic>
#include <cstddef>

namespace drovane {

class TruncationGuard {
 public:
  // Guards the `length` bytes at `base` until it is destroyed, which must happen before they are unmapped.
  // When too many mappings are guarded at once, this one is not.
  TruncationGuard(void* base, size_t length);
  TruncationGuard(const TruncationGuard&) = delete;
  TruncationGuard& operator=(const TruncationGuard&) = delete;
  ~TruncationGuard();

  // Whether the file was found cut short under the mapping.
  bool cut() const { return cut_ && cut_->load(std::memory_order_relaxed); }

 private:
  int slot_;
  const std::atomic<bool>* cut_ = nullptr;
};

}  // namespace drovane
