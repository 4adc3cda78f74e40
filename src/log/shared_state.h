#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/mapped_file.h"

namespace drovane::log {

// What the writers of one log file know together, so that no line needs a system call besides its write. It
// lives in the lock directory as gm_hvlog_state_<service>, and a file that holds nonsense is set right by the
// first writer who takes its turn, since the identity of the log file is checked against it.
class SharedState {
 public:
  // None when the file cannot be mapped.
  static std::optional<SharedState> open(const std::string& service_name);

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

  explicit SharedState(MappedFile map) : map_(std::move(map)) {}
  Record& record() const { return *reinterpret_cast<Record*>(map_->base); }

  MappedFile map_;
};

}  // namespace drovane::log
