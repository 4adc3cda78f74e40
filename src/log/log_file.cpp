#include "log/log_file.h"

#include <drovane/platform/runtime.h>
#include <fcntl.h>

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
    : named_mutex_(globalmutex_open(string_printf("hvlog_mutex_%.200s", service_name.c_str()).c_str())) {}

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

bool LogFile::serve_out_of_turn(const FileRequest& request) {
  const auto file = open(request.path);
  return file && write(*file, request, /*may_roll=*/false) == Outcome::kDone;
}

bool LogFile::serve_in_turn(const FileRequest& request) {
  while (const auto file = open(request.path)) {
    const Outcome outcome =
        named_mutex_ ? write(*file, request, /*may_roll=*/true) : write_under_file_lock(*file, request);
    if (outcome != Outcome::kFileReplaced) return outcome == Outcome::kDone;
    file_.replace(nullptr);
    if (!request.line) return true;
  }
  return false;
}

LogFile::Outcome LogFile::write_under_file_lock(OpenFile& file, const FileRequest& request) {
  if (lock::lock_blocking_or_fail(file.fd()) != 0) {
    return !request.line || file.append(*request.line) ? Outcome::kDone : Outcome::kFailed;
  }
  const Outcome outcome = write(file, request, /*may_roll=*/true);
  lock_unlock(file.fd());
  return outcome;
}

LogFile::Outcome LogFile::write(OpenFile& file, const FileRequest& request, bool may_roll) {
  const off_t size = file.size();
  if (size < 0) return Outcome::kFailed;
  if (size == 0) {
    file.begin(request.origin, /*with_header=*/!(request.flags & HVLOG_RAW));
  } else if (may_roll && is_rollover_due(file, request, size)) {
    // A file that is no longer at its path has been rolled by another process.
    if (!file.is_at(request.path) || roll(file, request, size)) return Outcome::kFileReplaced;
  }
  return !request.line || file.append(*request.line) ? Outcome::kDone : Outcome::kFailed;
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
  return true;
}

std::shared_ptr<OpenFile> LogFile::open(const std::string& path) {
  if (auto file = file_.get()) return file;
  UniqueFd fd(ovra_open(path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0666));
  return fd ? file_.fill_if_empty(std::make_shared<OpenFile>(std::move(fd))) : nullptr;
}

}  // namespace drovane::log
