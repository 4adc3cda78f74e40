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

namespace drovane::config {
namespace {

// Reads through a stream, not a mapping: the writer may truncate the file at any moment.
class FieldReader {
 public:
  // A link in a pid directory may have been planted by whoever could write there.
  explicit FieldReader(const std::string& path) {
    UniqueFd fd(ovra_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (fd) file_.reset(fdopen(fd.get(), "r"));
    if (file_) static_cast<void>(fd.release());
  }

  bool is_open() const { return file_ != nullptr; }
  bool at_end() { return std::ungetc(std::getc(file_.get()), file_.get()) == EOF; }

  // No sign and no overflow: either would wrap round to the id of some other process. The number may still
  // be none that a process can have (see is_process_id()).
  std::optional<uint32_t> pid() {
    const std::string digits = field(is_digit);
    uint32_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
      return std::nullopt;
    }
    return value;
  }

  // Empty at the end of the file.
  std::string word() {
    return field([](char c) { return !is_space(c); });
  }

 private:
  std::string field(bool (*belongs)(char)) {
    take_while(is_space);
    return take_while(belongs);
  }

  std::string take_while(bool (*wanted)(char)) {
    std::string taken;
    int c = 0;
    while ((c = std::getc(file_.get())) != EOF && wanted(static_cast<char>(c))) taken += static_cast<char>(c);
    std::ungetc(c, file_.get());
    return taken;
  }

  UniqueFile file_;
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
    const std::string word = reader.word();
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

  const int mode = options.append ? O_APPEND : O_TRUNC;
  UniqueFd file(ovra_open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | mode, 0666));
  if (!file) return errno;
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
  if (label) copy_to_buffer(reader.word(), {label, CONFIG_PROCESS_NAME_SIZE});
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
