#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/handle.h"
#include "platform/mapped_file.h"
#include "platform/truncation_guard.h"

namespace drovane::log {

// What the writers of one log file know together, so that no line needs a system call besides its write. It
// lives in the lock directory as gm_hvlog_state_<service>, and a file that holds nonsense is set right by the
// first writer who takes its turn, since the identity of the log file is checked against it. A file that is
// cut short while it is mapped is no longer shared: see cut().
class SharedState {
 public:
  // None when the file cannot be mapped.
  static std::unique_ptr<SharedState> open(const std::string& service_name);

  // Whether the file was cut short under the mapping, or is found so by a look; its writers must not use it
  // any more. Looking costs a system call.
  bool cut() const { return abandoned_.load(std::memory_order_relaxed) || guard_.cut(); }
  bool look_whether_cut() const;

  // Changes whenever the file at the path is replaced, by a rollover or by somebody else.
  uint64_t generation() const { return record().generation.load(); }
  uint64_t announce_replacement() const { return record().generation.fetch_add(1) + 1; }

  // Only during a writer's turn. Returns the generation that begins with `status`, if it is not already the
  // one that describes it.
  uint64_t describe(const struct stat& status) const;

  // Bytes in the current file, as its writers counted them.
  uint64_t size() const { return record().size.load(std::memory_order_relaxed); }
  void add(uint64_t bytes) const { record().size.fetch_add(bytes, std::memory_order_relaxed); }
  void set_size(uint64_t bytes) const { record().size.store(bytes, std::memory_order_relaxed); }

 private:
  // The whole file.
  struct Record {
    std::atomic<uint64_t> generation;
    std::atomic<uint64_t> device;
    std::atomic<uint64_t> inode;
    std::atomic<uint64_t> size;
  };

  SharedState(UniqueFd file, MappedFile map)
      : file_(std::move(file)), map_(std::move(map)), guard_(map_->base, map_->length) {}
  Record& record() const { return *reinterpret_cast<Record*>(map_->base); }

  const UniqueFd file_;
  const MappedFile map_;
  const TruncationGuard guard_;
  mutable std::atomic<bool> abandoned_ = false;
};

}  // namespace drovane::log
