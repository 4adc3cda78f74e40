#include "ldap/deadline.h"

#include <algorithm>

namespace drovane::ldap {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// A wait beyond this is as good as endless, and the clock could not hold every such value.
constexpr seconds kLongestWait = std::chrono::years(100);

// libldap counts a wait in milliseconds in an int, which holds less than 25 days.
constexpr seconds kLongestLibraryWait = std::chrono::days(1);

}  // namespace

timeval to_timeval(microseconds duration) {
  return {.tv_sec = duration / seconds(1), .tv_usec = (duration % seconds(1)).count()};
}

Deadline Deadline::after(const timeval* timeout) {
  if (!timeout || timeout->tv_sec < 0) return {};
  return after(std::min(seconds(timeout->tv_sec), kLongestWait) + microseconds(timeout->tv_usec));
}

// libldap waits in whole milliseconds, cut short; a wait that the deadline ends must end after it, so that
// the caller can tell that the time ran out.
microseconds Deadline::left(microseconds limit) const {
  constexpr std::chrono::milliseconds kLate(1);
  if (!at_) return limit;
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(*at_ - Clock::now()) + kLate;
  return std::clamp<microseconds>(rest, microseconds::zero(), limit);
}

std::optional<timeval> Deadline::left() const {
  if (!at_) return std::nullopt;
  return to_timeval(left(kLongestLibraryWait));
}

}  // namespace drovane::ldap
