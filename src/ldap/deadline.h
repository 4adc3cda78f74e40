#pragma once

#include <sys/time.h>

#include <chrono>
#include <optional>

namespace drovane::ldap {

// When a request is given up: a point in time, or never. One deadline covers every leg of a request, the
// connects and binds to the servers that referrals name included.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // Never.
  Deadline() = default;

  // As in libldap, a null or negative time-out is none.
  static Deadline after(const timeval* timeout);
  static Deadline after(Clock::duration wait) { return Deadline(Clock::now() + wait); }

  bool is_set() const { return at_.has_value(); }
  bool passed() const { return at_ && Clock::now() >= *at_; }

  // The time that is left, just over, but no more than `limit`.
  std::chrono::microseconds left(std::chrono::microseconds limit) const;

  // The time that is left, for libldap, but no more than a day, so wait again when it has passed and the
  // deadline has not; none without a deadline.
  std::optional<timeval> left() const;

  // This deadline, or `other` when that comes first.
  Clock::time_point or_before(Clock::time_point other) const { return at_ && *at_ < other ? *at_ : other; }

 private:
  explicit Deadline(Clock::time_point at) : at_(at) {}

  std::optional<Clock::time_point> at_;
};

timeval to_timeval(std::chrono::microseconds duration);

}  // namespace drovane::ldap
