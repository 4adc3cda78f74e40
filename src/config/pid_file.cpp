#include "config/pid_file.h"

#include <drovane/instance.h>
#include <drovane/platform/runtime.h>
#include <drovane/platform/support.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"
#include "platform/files.h"

namespace drovane::config {
namespace {

// Reads a copy: the writer may truncate the file at any moment.
class FieldReader {
 public:
  // A link in a pid directory may have been planted by whoever could write there, and a FIFO there would
  // hold up whoever opened it. Anything but a regular file is refused with EINVAL.
  explicit FieldReader(const std::string& path) {
    const UniqueFd fd(ovra_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd) text_ = read_to_end(fd.get());
  }

  bool is_open() const { return text_.has_value(); }
  bool at_end() const { return unread().empty(); }

  // No sign: it would wrap round to the id of some other process. None where no digits follow; a number too
  // large for 32 bits is 0, which is no process id either (see is_process_id()).
  std::optional<uint32_t> pid() {
    const std::string_view digits = field(is_digit);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) return 0;
    return value;
  }

  // Empty at the end of the file.
  std::string_view word() {
    return field([](char c) { return !is_space(c); });
  }

 private:
  std::string_view unread() const { return std::string_view(*text_).substr(position_); }

  std::string_view field(bool (*belongs)(char)) {
    take_while(is_space);
    return take_while(belongs);
  }

  std::string_view take_while(bool (*wanted)(char)) {
    const std::string_view rest = unread();
    size_t length = 0;
    while (length < rest.size() && wanted(rest[length])) ++length;
    position_ += length;
    return rest.substr(0, length);
  }

  std::optional<std::string> text_;
  size_t position_ = 0;
};

// 0 and anything above the kernel's largest id would become a kill() of a process group or of every process.
constexpr uint32_t kLargestProcessId = 4'194'304;

bool is_process_id(uint32_t value) { return value > 0 && value <= kLargestProcessId; }

const char* pid_directory() { return fixed_setting("local.instance.pidfile.path"); }

std::string configured_pid_file(const char* name) {
  const char* directory = pid_directory();
  return directory ? concat(directory, "/pidfile.", name) : instance_pid_file(name);
}

int record_process(const char* name, const char* process_name, bool append) {
  const char* directory = pid_directory();
  // Others may not write there: they could plant a link by the name of a pid file.
  if (directory && mkdir(directory, 0755) != 0 && errno != EEXIST) return CONFIG_PIDFILE_ERR_DIRECTORY;
  return write_pid_file(configured_pid_file(name), process_name, {.append = append, .owner = server_owner()});
}

std::vector<uint32_t> pids_named(FieldReader& reader, std::string_view process_name) {
  std::vector<uint32_t> pids;
  while (const auto pid = reader.pid()) {
    const std::string_view word = reader.word();
    if (is_process_id(*pid) && !word.empty() && equals_ignoring_case(word, process_name)) {
      pids.push_back(*pid);
    }
  }
  return pids;
}

}  // namespace

std::string instance_pid_file(const char* name) {
  return concat(instance_directory(), "/config/pidfile.", name);
}

int write_pid_file(const std::string& path, const char* label, const PidFileOptions& options) {
  std::string text = std::to_string(process_id());
  if (label) text += concat(options.separator, label);
  text += '\n';

  // Not truncated on opening: that would cut whatever a second link leads to. Without waiting for a reader
  // of a FIFO, which would hold up the start-up.
  UniqueFd file(ovra_open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (options.append ? O_APPEND : 0), 0666));
  if (!file) return errno;
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return EINVAL;
  if (!options.append && ftruncate(file.get(), 0) != 0) return errno;
  if (options.owner) change_owner(*options.owner, nullptr, file.get());
  if (retry_write(file.get(), text.data(), text.size()) < 0) return errno;
  return close(file.release()) == 0 ? 0 : errno;
}

int read_pid_file(const std::string& path, unsigned long& pid, char* label) {
  FieldReader reader(path);
  if (!reader.is_open()) return errno;
  const auto first = reader.pid();
  if (!first || !is_process_id(*first)) return CONFIG_PIDFILE_ERR_NO_PID;
  pid = *first;
  if (label) copy_to_buffer(std::string(reader.word()), {label, CONFIG_PROCESS_NAME_SIZE});
  return 0;
}

int remove_pid_file(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

int config_writepidfile(const char* name, const char* process_name) noexcept {
  return record_process(name, process_name, /*append=*/false);
}

int config_appendpidfile(const char* name, const char* process_name) noexcept {
  return record_process(name, process_name, /*append=*/true);
}

int config_readpidfile(const char* name, unsigned long* pid, char* process_name) noexcept {
  DROVANE_ASSERT(pid);
  return read_pid_file(configured_pid_file(name), *pid, process_name);
}

int config_readpidfile_list(const char* name, uint32_t** pids, const char* process_name) noexcept {
  if (!process_name) return -1;
  DROVANE_ASSERT(pids);
  FieldReader reader(configured_pid_file(name));
  if (!reader.is_open() || reader.at_end()) return -1;

  const std::vector<uint32_t> found = pids_named(reader, process_name);
  *pids = allocate_zeroed<uint32_t>(found.size() + 1).release();
  std::ranges::copy(found, *pids);
  return static_cast<int>(found.size());
}

int config_removepidfile(const char* name) noexcept { return remove_pid_file(configured_pid_file(name)); }
