#include "counter/counter_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>

#include <thread>

#include "config/file_owner.h"
#include "counter/shared_word.h"
#include "platform/fork.h"
#include "platform/mapped_file.h"

namespace drovane::counter {

uint32_t current_time() { return static_cast<uint32_t>(time(nullptr)); }

MappedFile map_existing(const char* path) { return MappedFile(map_open(path, MAP_WHOLE_FILE, O_RDWR, 0)); }

MappedFile map_created(const char* path, size_t length) {
  MappedFile map(map_open(path, static_cast<off_t>(length), O_RDWR | O_CREAT, 0));
  if (map) config::give_to_server(path);
  return map;
}

void mark_deleted(const char* path, size_t offset) {
  const MappedFile map = map_existing(path);
  if (map && map->length >= offset + kWordSize) Word(map->base + offset).store(0);
}

std::optional<std::string_view> string_at(std::span<char> bytes, size_t offset) {
  const std::string_view text(bytes.data(), bytes.size());
  const size_t end = text.find('\0', offset);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(offset, end - offset);
}

void wait_briefly_until(const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + kBriefWait;
  // Most steps end within a few instructions, so a waiter looks again at once for a while.
  for (int round = 0; !condition() && std::chrono::steady_clock::now() < deadline; ++round) {
    if (round < 100) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(200us);
    }
  }
}

namespace {

// Takes `lock` on `byte`, waiting as briefly as the counters wait for anything.
void lock_briefly(KillSafeLock& lock, off_t byte, Wait wait) {
  // Any other error than another holder's (a child that may not open the file, say) ends the wait.
  const auto attempt = [&] { return lock.lock(byte, LockWait::kNo) != EAGAIN; };
  if (wait == Wait::kNot) {
    attempt();
  } else {
    wait_briefly_until(attempt);
  }
}

// Keeps apart the threads that change bytes of mappings made otherwise than by counterobject_open(), which
// have no file to lock. Such steps are rare and short, so one for all of them will do.
constinit ProcessMutex threads_without_file;

}  // namespace

SetupLock::SetupLock(const char* registry_path) {
  UniqueFd file(ovra_open(registry_path, O_RDWR | O_CLOEXEC, 0));
  if (!file) return;
  lock_briefly(lock_.emplace(std::make_shared<LockSpace>(std::move(file), registry_path)), 0, Wait::kBriefly);
}

BytesLock::BytesLock(const CounterObject& object, const char* first, Wait wait) {
  auto space = lock_space_of(&object);
  if (space) {
    lock_briefly(lock_.emplace(std::move(space)), first - object.base, wait);
    return;
  }
  const auto attempt = [this] { return by_threads_only_ = threads_without_file.try_lock(); };
  if (wait == Wait::kNot) {
    attempt();
  } else {
    wait_briefly_until(attempt);
  }
}

BytesLock::~BytesLock() {
  if (by_threads_only_) threads_without_file.unlock();
}

}  // namespace drovane::counter
