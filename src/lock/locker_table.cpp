#include "lock/locker_table.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <ctime>

#include "base/handle.h"
#include "base/text.h"

namespace drovane::lock {
namespace {

// The words are shared between processes, so the futex calls must not be the private ones.
void futex_wait(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{seconds.count(), std::chrono::nanoseconds(limit - seconds).count()};
  syscall(SYS_futex, &word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void futex_wake_all(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

constexpr size_t kSlotsOffset = LockerTable::kBuckets * sizeof(LockerTable::Bucket);
constexpr size_t kStartTimesOffset = kSlotsOffset + LockerTable::kSlots * sizeof(std::atomic<uint64_t>);
constexpr size_t kTableSize = kStartTimesOffset + LockerTable::kSlots * sizeof(std::atomic<uint64_t>);

struct ProcessStatus {
  char state;
  uint64_t started;
};

// From /proc/<pid>/stat: the state, the third field, and the start time, the twenty-second. The name in
// parentheses may hold blanks and parentheses of its own, so the fields are counted from its last ')'.
std::optional<ProcessStatus> read_process_status(pid_t process) {
  // The kernel gives the size of a file under /proc as 0, so it is read with a bound of its own.
  const UniqueFd file(
      ::open(string_printf("/proc/%d/stat", static_cast<int>(process)).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::array<char, 1024> buffer;
  const ssize_t count = TEMP_FAILURE_RETRY(read(file.get(), buffer.data(), buffer.size()));
  if (count <= 0) return std::nullopt;
  const std::string_view status(buffer.data(), static_cast<size_t>(count));
  const size_t name_end = status.rfind(") ");
  if (name_end == std::string_view::npos) return std::nullopt;

  constexpr size_t kStartTimeAfterState = 19;
  const auto fields = split(status.substr(name_end + 2), ' ');
  if (fields.size() <= kStartTimeAfterState || fields[0].empty()) return std::nullopt;
  const std::string_view start = fields[kStartTimeAfterState];
  uint64_t started = 0;
  const auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), started);
  if (error != std::errc() || end != start.data() + start.size()) return std::nullopt;
  return ProcessStatus{fields[0][0], started};
}

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the words are shared between processes");

}  // namespace

std::optional<LockerTable> LockerTable::open(const std::string& directory) {
  MappedFile map(map_open(concat(directory, '/', kLockerTableName).c_str(), kTableSize, O_RDWR | O_CREAT, 0));
  if (!map) return std::nullopt;
  return LockerTable(std::move(map));
}

std::span<LockerTable::Bucket, LockerTable::kBuckets> LockerTable::buckets() const {
  return std::span<Bucket, kBuckets>(reinterpret_cast<Bucket*>(map_->base), kBuckets);
}

std::span<std::atomic<uint64_t>, LockerTable::kSlots> LockerTable::slots() const {
  return std::span<std::atomic<uint64_t>, kSlots>(
      reinterpret_cast<std::atomic<uint64_t>*>(map_->base + kSlotsOffset), kSlots);
}

std::span<std::atomic<uint64_t>, LockerTable::kSlots> LockerTable::start_times() const {
  return std::span<std::atomic<uint64_t>, kSlots>(
      reinterpret_cast<std::atomic<uint64_t>*>(map_->base + kStartTimesOffset), kSlots);
}

std::optional<size_t> LockerTable::enter(LockerEntry entry) const {
  // Ids are handed out in turn, so they spread the lockers over the table, and a free slot is found early.
  const auto all = slots();
  for (size_t i = 0; i < kSlots; ++i) {
    const size_t slot = (entry.id + i) % kSlots;
    uint64_t free = 0;
    if (all[slot].compare_exchange_strong(free, pack(entry))) {
      start_times()[slot] = entry.started;
      return slot;
    }
  }
  return std::nullopt;
}

void LockerTable::remove(size_t slot) const {
  start_times()[slot] = 0;
  slots()[slot] = 0;
}

std::optional<uint64_t> LockerTable::start_time_of(pid_t process) {
  const auto status = read_process_status(process);
  return status ? std::optional(status->started) : std::nullopt;
}

// Another user's process exists too, even though no signal may be sent to it. One that has ended but whose
// parent has not yet collected it holds nothing any more, and one that started later only has its id.
bool LockerTable::exists(const LockerEntry& entry) {
  if (kill(entry.process, 0) != 0) return errno != ESRCH;
  const auto status = read_process_status(entry.process);
  if (!status) return true;
  return status->state != 'Z' && (entry.started == 0 || status->started == entry.started);
}

LockerTable::Bucket& LockerTable::bucket_of(std::span<const std::byte> object) const {
  uint32_t hash = 2166136261U;
  for (const std::byte b : object) hash = (hash ^ static_cast<uint32_t>(b)) * 16777619U;
  return buckets()[hash % kBuckets];
}

void LockerTable::Bucket::wait(uint32_t seen, std::chrono::milliseconds limit) {
  ++waiters_;
  futex_wait(releases_, seen, limit);
  --waiters_;
}

// A waiter that was killed in its sleep leaves its count behind, which costs a wake-up call and nothing more.
void LockerTable::Bucket::announce_release() {
  ++releases_;
  if (waiters_ > 0) futex_wake_all(releases_);
}

}  // namespace drovane::lock
