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
  std::shared_ptr<OpenFile> open(const std::string& path);

  const Handle<GlobalMutex, globalmutex_close> named_mutex_;
  ProcessMutex process_mutex_;
  SharedSlot<OpenFile> file_;
  uint32_t sequence_ = 0;  // the highest seen or given; belongs to the thread whose turn it is
};

}  // namespace drovane::log
