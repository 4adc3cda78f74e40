/*
 * Keeps a process-wide initialised flag and translates counter types to names and back through one
 * table, in which a type's number is its index.
 */
#include <drovane/counter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "base/c_memory.h"
#include "base/text.h"
#include "counter/layout.h"

namespace drovane::counter {
namespace {

// Indexed by type.
constexpr std::array kTypeNames = {"COUNTER", "GAUGE", "TIME", "IPADDRESS", "STRING", "URL", "DN"};

std::atomic<bool> initialised = false;

}  // namespace
}  // namespace drovane::counter

using namespace drovane;
using namespace drovane::counter;

int counterlib_init() noexcept {
  // exchange() returns the old value, so of several callers at once only one registers the
  // cleanup. After a cleanup, the next call registers it again.
  if (!initialised.exchange(true)) std::atexit(counterlib_cleanup);
  return 0;
}

void counterlib_cleanup() noexcept { initialised = false; }

void counterlib_freemem(char** strings) noexcept { free_string_array(strings); }

int counterlib_isstringtype(int type) noexcept { return is_string_type(type); }

int counterlib_gettypebyname(const char* name) noexcept {
  const auto* found = std::ranges::find(kTypeNames, std::string_view(or_empty(name)));
  return found == kTypeNames.end() ? COUNTER_TYPE_INVALID : static_cast<int>(found - kTypeNames.begin());
}

const char* counterlib_gettypebyid(int type) noexcept {
  // Type 6 gives DN, while 7 and -1 lie outside the table and give INVAL.
  return type >= 0 && type < std::ssize(kTypeNames) ? kTypeNames[static_cast<size_t>(type)] : "INVAL";
}
