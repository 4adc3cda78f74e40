#include "log/log_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/text.h"
#include "lock/file_lock.h"
#include "log/expiry.h"

namespace drovane::log {
namespace {

bool is_rollover_due(OpenFile& file, const FileRequest& request, off_t size) {
  const time_t now = request.origin.time;
  const time_t age = now - file.creation_time(now);
  return !request.line || size > request.options.max_file_size || age > request.options.rollover_time;
}

}  // namespace

LogFile::LogFile(const std::string& service_name)
    : named_mutex_(globalmutex_open(string_printf("hvlog_mutex_%.200s", service_name.c_str()).c_str())),
      state_(named_mutex_ ? SharedState::open(service_name) : nullptr) {}

// Flattened, because a system call leaves the processor unable to predict the returns that follow it, and
// each frame between it and the caller then costs about one percent of a line.
[[gnu::flatten]] bool LogFile::serve(const FileRequest& request) {
  if (request.flags & HVLOG_NOLOCK) return serve_out_of_turn(request);
  if (!named_mutex_) {
    const std::lock_guard turn(process_mutex_);
    return serve_in_turn(request);
  }
  if (globalmutex_hold(named_mutex_.get()) != 0) return serve_out_of_turn(request);
  const Handle<GlobalMutex, globalmutex_release> turn(named_mutex_.get());
  return serve_in_turn(request);
}

// Without a turn the file is neither rolled nor described to the others.
bool LogFile::serve_out_of_turn(const FileRequest& request) {
  const auto file = current_file(request, /*in_turn=*/false);
  if (!file) return false;
  if (!request.line) return true;
  count(*file, request.line->size());
  return file->append(*request.line) == request.line->size();
}

bool LogFile::serve_in_turn(const FileRequest& request) {
  while (const auto file = current_file(request, /*in_turn=*/true)) {
    const Outcome outcome =
        named_mutex_ ? write(*file, request, /*may_roll=*/true) : write_under_file_lock(*file, request);
    if (outcome != Outcome::kFileReplaced) return outcome == Outcome::kDone;
    file_.replace_if(file, nullptr);
    if (!request.line) return true;
  }
  return false;
}

LogFile::Outcome LogFile::write_under_file_lock(OpenFile& file, const FileRequest& request) {
  if (lock::lock_blocking_or_fail(file.fd()) != 0) {
    // Nobody rolls a file without the lock, but a file moved or removed by hand would take every line for
    // good.
    if (!file.is_at(request.path)) return Outcome::kFileReplaced;
    return !request.line || file.append(*request.line) == request.line->size() ? Outcome::kDone
                                                                               : Outcome::kFailed;
  }
  // The lock is on the file, so another writer may have rolled it while this one waited.
  const Outcome outcome =
      file.is_at(request.path) ? write(file, request, /*may_roll=*/true) : Outcome::kFileReplaced;
  lock_unlock(file.fd());
  return outcome;
}

LogFile::Outcome LogFile::write(OpenFile& file, const FileRequest& request, bool may_roll) {
  const SharedState* const state = this->state();
  const off_t size = state ? static_cast<off_t>(state->size()) : file.size();
  if (size < 0) return Outcome::kFailed;
  if (size == 0) {
    count(file, file.begin(request.origin, /*with_header=*/!(request.flags & HVLOG_RAW)));
  } else if (may_roll && !file.claim_made() && is_rollover_due(file, request, size)) {
    // A file that is no longer at its path has been rolled by another process.
    if (!file.is_at(request.path) || roll(file, request, size)) return Outcome::kFileReplaced;
  }
  if (!request.line) return Outcome::kDone;
  // Counted before the write, while the state is at hand; a line that fails is corrected within a second.
  count(file, request.line->size());
  return file.append(*request.line) == request.line->size() ? Outcome::kDone : Outcome::kFailed;
}

// When this fails the file keeps growing, and the next line tries again.
[[gnu::noinline]] bool LogFile::roll(OpenFile& file, const FileRequest& request, off_t size) {
  const time_t now = request.origin.time;
  const auto highest = expire_rolled_files(request.options, sequence_, size, now);
  if (!highest) return false;
  sequence_ = *highest;

  const std::string rolled = string_printf("%s.%u.%lu", request.path.c_str(), sequence_ + 1,
                                           static_cast<unsigned long>(file.creation_time(now)));
  if (std::rename(request.path.c_str(), rolled.c_str()) != 0) return false;
  ++sequence_;
  if (const SharedState* const state = this->state()) state->announce_replacement();
  return true;
}

bool LogFile::is_current(OpenFile& file, const FileRequest& request, bool in_turn) const {
  const SharedState* const state = this->state();
  // A file lock is taken on the file, so that writer looks at the path once it has the lock.
  if (!state) return in_turn && !named_mutex_ ? true : file.is_at(request.path).has_value();
  if (file.generation() != state->generation()) return false;
  if (!file.is_first_look_in(request.origin.time)) return true;

  // Once a second, for a file moved, removed or cut short by hand, and for a state file cut short.
  if (state->look_whether_cut()) {
    hvlog(nullptr, HVLOG_WARNING | HVLOG_NOLOCK,
          "the state of log %s was cut short; its writers no longer share it", request.path.c_str());
    return false;
  }
  const auto named = file.is_at(request.path);
  if (!named) {
    state->announce_replacement();
    return false;
  }
  if (in_turn) state->set_size(static_cast<uint64_t>(named->st_size));
  return true;
}

std::shared_ptr<OpenFile> LogFile::current_file(const FileRequest& request, bool in_turn) {
  auto file = file_.get();
  if (file && is_current(*file, request, in_turn)) return file;

  // Learnt before the path is opened, so that a rollover in between is noticed at the next line.
  const SharedState* const state = this->state();
  uint64_t generation = state ? state->generation() : 0;
  bool made = false;
  UniqueFd fd = OpenFile::open_or_make(request.path, request.origin, !(request.flags & HVLOG_RAW), made);
  struct stat status {};
  if (!fd || fstat(fd.get(), &status) != 0) return nullptr;
  if (state && in_turn) generation = state->describe(status);
  return file_.replace_if(file, std::make_shared<OpenFile>(std::move(fd), status, generation, made));
}

void LogFile::count(const OpenFile& file, size_t bytes) const {
  const SharedState* const state = this->state();
  if (state && bytes > 0 && file.generation() == state->generation()) state->add(bytes);
}

}  // namespace drovane::log
