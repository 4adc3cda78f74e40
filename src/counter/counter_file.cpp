#include "counter/counter_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/immortal.h"

#include "config/file_owner.h"
#include "counter/shared_word.h"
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

FileLock::FileLock(int fd, size_t start, size_t length, Wait wait) : fd_(fd), start_(start), length_(length) {
  if (fd_ < 0) return;
  if (wait == Wait::kNot) {
    held_ = change(F_WRLCK);
    return;
  }
  wait_briefly_until([this] { return (held_ = change(F_WRLCK)) || (errno != EAGAIN && errno != EACCES); });
}

FileLock::~FileLock() {
  if (held_) change(F_UNLCK);
}

bool FileLock::change(short type) const {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start_);
  range.l_len = static_cast<off_t>(length_);
  return fcntl(fd_, F_OFD_SETLK, &range) == 0;
}

SetupLock::SetupLock(const char* registry_path) : file_(ovra_open(registry_path, O_RDWR | O_CLOEXEC, 0)) {
  if (file_) lock_.emplace(file_.get(), 0, 0, FileLock::Wait::kBriefly);
}

namespace {

// The bytes that threads of this process are changing. Threads share the kept descriptor, and with it its
// locks, so they keep apart here.
struct BusyBytes {
  std::mutex mutex;
  std::condition_variable freed;
  std::unordered_set<const char*> addresses;
};

BusyBytes& busy_bytes() {
  static BusyBytes& busy = []() -> BusyBytes& {
    auto& made = immortal<BusyBytes>();
    // The threads that were changing bytes at the fork live on only in the parent.
    pthread_atfork([] { immortal<BusyBytes>().mutex.lock(); }, [] { immortal<BusyBytes>().mutex.unlock(); },
                   [] {
                     immortal<BusyBytes>().addresses.clear();
                     immortal<BusyBytes>().mutex.unlock();
                   });
    return made;
  }();
  return busy;
}

}  // namespace

BytesLock::BytesLock(const CounterObject& object, const char* first, size_t length, FileLock::Wait wait)
    : first_(first) {
  BusyBytes& busy = busy_bytes();
  {
    std::unique_lock lock(busy.mutex);
    const auto is_free = [&] { return !busy.addresses.contains(first); };
    if (wait == FileLock::Wait::kNot ? !is_free() : !busy.freed.wait_for(lock, kBriefWait, is_free)) return;
    busy.addresses.insert(first);
  }
  const int fd = kept_descriptor(&object);
  if (fd >= 0) {
    file_.emplace(fd, static_cast<size_t>(first - object.base), length, wait);
    held_ = file_->held();
  } else {
    // A child that lost the file would take no lock while others do.
    held_ = fd == kNoDescriptorKept;
  }
  if (!held_) forget();
}

BytesLock::~BytesLock() {
  file_.reset();
  if (held_) forget();
}

void BytesLock::forget() const {
  BusyBytes& busy = busy_bytes();
  {
    const std::scoped_lock lock(busy.mutex);
    busy.addresses.erase(first_);
  }
  busy.freed.notify_all();
}

}  // namespace drovane::counter
