#include "log/expiry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/text.h"
#include "platform/files.h"

namespace drovane::log {
namespace {

// <service>.<sequence>.<creation>
struct RolledFile {
  std::string path;
  uint32_t sequence;
  time_t creation;
  std::optional<off_t> size{};  // none when it cannot be examined
};

std::optional<uint32_t> parse_whole_number(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
  return error == std::errc() && end == text.end() ? std::optional(value) : std::nullopt;
}

std::optional<std::vector<RolledFile>> list_rolled_files(const Options& options) {
  const std::string prefix = *options.service_name + '.';
  const auto names = names_in_directory(*options.directory, prefix);
  if (!names) return std::nullopt;

  std::vector<RolledFile> files;
  for (const std::string_view name : *names) {
    const auto numbers = split(name.substr(prefix.size()), '.');
    if (numbers.size() != 2) continue;
    const auto sequence = parse_whole_number(numbers[0]);
    const auto creation = parse_whole_number(numbers[1]);
    if (sequence && creation) files.push_back({concat(*options.directory, '/', name), *sequence, *creation});
  }
  return files;
}

std::optional<off_t> size_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? std::optional(status.st_size) : std::nullopt;
}

class Expiry {
 public:
  Expiry(const Options& options, uint32_t sequence, off_t current_size, time_t now)
      : options_(options), now_(now), sequence_(sequence), total_(current_size) {}

  // Deletes the file if what has been seen so far already condemns it.
  void consider(RolledFile file) {
    sequence_ = std::max(sequence_, file.sequence);
    if (is_outdated(file) || !retain(file)) {
      unlink(file.path.c_str());
    } else {
      survivors_.push_back(std::move(file));
    }
  }

  // Files come in the directory's order, so some may have been retained before the newer ones were known.
  void delete_oldest_while_over_limits() {
    std::ranges::stable_sort(survivors_, {}, &RolledFile::sequence);
    for (const RolledFile& file : survivors_) {
      const bool over_limits = total_ > options_.max_total_size || count_ >= options_.max_rolled_files;
      if (!over_limits || !file.size) return;
      unlink(file.path.c_str());
      --count_;
      total_ -= *file.size;
    }
  }

  uint32_t highest_sequence() const { return sequence_; }

 private:
  bool is_outdated(const RolledFile& file) const {
    const uint32_t newer_files = sequence_ - file.sequence;
    return newer_files >= options_.max_rolled_files - 1 || file.creation + options_.expiry_time <= now_;
  }

  // False for a file that is older than all retained ones and does not fit beside them.
  bool retain(RolledFile& file) {
    file.size = size_of(file.path);
    if (!file.size) return true;
    if (file.sequence < oldest_retained_) {
      if (total_ + *file.size > options_.max_total_size) return false;
      oldest_retained_ = file.sequence;
    }
    ++count_;
    total_ += *file.size;
    return true;
  }

  const Options& options_;
  const time_t now_;
  uint32_t sequence_;
  off_t total_;
  uint32_t count_ = 0;
  uint32_t oldest_retained_ = UINT32_MAX;
  std::vector<RolledFile> survivors_;
};

}  // namespace

std::optional<uint32_t> expire_rolled_files(const Options& options, uint32_t sequence, off_t current_size,
                                            time_t now) {
  auto files = list_rolled_files(options);
  if (!files) return std::nullopt;
  Expiry expiry(options, sequence, current_size, now);
  for (RolledFile& file : *files) expiry.consider(std::move(file));
  expiry.delete_oldest_while_over_limits();
  return expiry.highest_sequence();
}

}  // namespace drovane::log
