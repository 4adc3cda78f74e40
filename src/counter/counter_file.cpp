#include "counter/counter_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <thread>

#include "config/file_owner.h"
#include "counter/shared_word.h"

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
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200us);
}

SetupLock::SetupLock(const char* registry_path) : file_(ovra_open(registry_path, O_RDWR, 0)) {
  if (!file_) return;
  wait_briefly_until([this] { return flock(file_.get(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; });
}

SetupLock::~SetupLock() {
  // Closing is not enough when another thread has forked meanwhile.
  if (file_) flock(file_.get(), LOCK_UN);
}

}  // namespace drovane::counter
