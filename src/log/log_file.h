#pragma once

#include <drovane/lock.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/handle.h"
#include "log/line_format.h"
#include "log/open_file.h"
#include "log/options.h"
#include "log/shared_slot.h"
#include "log/shared_state.h"
#include "platform/fork.h"

namespace drovane::log {

struct FileRequest {
  const Options& options;
  const std::string& path;
  LineOrigin origin;
  int flags;
  std::optional<std::string_view> line;  // none: roll the file
};

// One process's part in a service's log file: it takes turns with the other writers and rolls the file when
// that is due. Turns are taken through the service's named mutex or, when that cannot be opened, through a
// mutex among the threads and a lock on the file.
//
// Every writer follows a file that was rolled or replaced elsewhere. With the named mutex, the writers learn
// of a rollover and of the file's size from the state that they share, and look at the path once a second
// for changes made by hand; a line then costs its write alone. Without it, every line looks at the path and
// the file.
class LogFile {
 public:
  explicit LogFile(const std::string& service_name);

  // False when the line did not reach the file.
  bool serve(const FileRequest& request);

 private:
  enum class Outcome { kDone, kFailed, kFileReplaced };

  bool serve_out_of_turn(const FileRequest& request);
  bool serve_in_turn(const FileRequest& request);
  Outcome write_under_file_lock(OpenFile& file, const FileRequest& request);
  Outcome write(OpenFile& file, const FileRequest& request, bool may_roll);
  bool roll(OpenFile& file, const FileRequest& request, off_t size);

  // The file that the path names, as far as this writer can tell; null when it cannot be opened.
  std::shared_ptr<OpenFile> current_file(const FileRequest& request, bool in_turn);
  bool is_current(OpenFile& file, const FileRequest& request, bool in_turn) const;
  void count(const OpenFile& file, size_t bytes) const;

  // Null once the file was found cut short: the writers then look at the path for every line.
  const SharedState* state() const { return state_ && !state_->cut() ? state_.get() : nullptr; }

  const Handle<GlobalMutex, globalmutex_close> named_mutex_;
  // Only beside the named mutex, since its users keep it right.
  const std::unique_ptr<SharedState> state_;
  ProcessMutex process_mutex_;
  SharedSlot<OpenFile> file_;
  uint32_t sequence_ = 0;  // the highest seen or given; belongs to the thread whose turn it is
};

}  // namespace drovane::log
