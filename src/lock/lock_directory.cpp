#include "lock/lock_directory.h"

#include <drovane/lock.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "config/settings.h"
#include "platform/files.h"

namespace drovane::lock {
namespace {

std::string lock_directory() {
  const char* configured = config::fixed_setting("local.instance.lockdir.path");
  return configured ? configured : concat(config::instance_directory(), "/lock");
}

bool is_lock_manager_file(std::string_view name) {
  constexpr std::string_view kRegionPrefix = "__db.";
  return name == "__db_lock.share" || (name.starts_with(kRegionPrefix) &&
                                       std::ranges::all_of(name.substr(kRegionPrefix.size()), is_digit));
}

}  // namespace

std::string make_lock_directory() {
  std::string directory = lock_directory();
  mkdir(directory.c_str(), 0777);
  return directory;
}

std::string named_file_path(std::string name) {
  std::ranges::replace(name, '/', '_');
  std::ranges::replace(name, '\\', '_');
  return concat(make_lock_directory(), '/', kMutexFilePrefix, name);
}

}  // namespace drovane::lock

using namespace drovane;
using namespace drovane::lock;

void lock_recover() noexcept {
  const std::string directory = lock_directory();
  const auto names = names_in_directory(directory, "");
  if (!names) return;
  for (const std::string& name : *names) {
    if (name.starts_with(kMutexFilePrefix) || is_lock_manager_file(name)) {
      unlink(concat(directory, '/', name).c_str());
    }
  }
}
