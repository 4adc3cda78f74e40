// Where the partitions of the message store are.
#include <drovane/log.h>
#include <drovane/server_config.h>
#include <drovane/server_services.h>

#include <algorithm>

#include "base/assertion.h"
#include "base/text.h"
#include "config/services.h"
#include "config/settings.h"

namespace drovane::server {
namespace {

// Looks up store.partition.<partition>.<leaf> and returns a heap copy that the caller must free.
// Null means a name with a non-alphanumeric character, an unset option or a relative path; only
// the last is logged here.
char* partition_path(const char* partition, const char* leaf) {
  DROVANE_ASSERT(partition);
  // The name becomes part of an option name, so a dot would change which option is read: "a.b"
  // would give store.partition.a.b.path.
  if (!std::ranges::all_of(std::string_view(partition), is_alnum)) return nullptr;
  const auto path = config::setting(concat("store.partition.", partition, '.', leaf).c_str());
  if (!path) return nullptr;
  if (!path_is_absolute(path->c_str())) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=configmsg_partitiondir; error=partition path is not absolute; partition=%s; path=%s",
          partition, printable(*path).c_str());
    return nullptr;
  }
  return copy_string(*path).release();
}

}  // namespace
}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

// Lower-cases in place up to the first character that is not alphanumeric, so a rejected name may
// already be changed: "Ab-C" becomes "ab-C".
int configmsg_checkpartitionname(char* name) noexcept {
  DROVANE_ASSERT(name);
  for (; is_alnum(*name); ++name) *name = to_lower(*name);
  return *name == '\0' ? 0 : -1;
}

char* configmsg_partitiondir(const char* partition) noexcept { return partition_path(partition, "path"); }

char* configmsg_partitionmsgdir(const char* partition) noexcept {
  return partition_path(partition, "messagepath");
}

void configmsg_scanpartition(ConfigPartitionProc proc) noexcept {
  config::scan_partitions(mainconfig.cache, proc);
}
