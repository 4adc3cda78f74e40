#include "ldap/exchange.h"

#include <algorithm>

namespace drovane::ldap {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::seconds;

// A wait beyond this is as good as endless, and the clock could not hold every such value.
constexpr seconds kLongestWait = std::chrono::years(100);

// As in libldap, a negative time-out is none.
std::optional<Clock::time_point> deadline_after(const timeval* timeout) {
  if (!timeout || timeout->tv_sec < 0) return std::nullopt;
  return Clock::now() + std::min(seconds(timeout->tv_sec), kLongestWait) + microseconds(timeout->tv_usec);
}

timeval time_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<microseconds>(std::max(deadline - Clock::now(), Clock::duration()));
  return {.tv_sec = left / seconds(1), .tv_usec = (left % seconds(1)).count()};
}

bool wants_referrals_followed(LDAP* handle) {
  int wanted = 0;
  ldap_get_option(handle, LDAP_OPT_REFERRALS, &wanted);
  return wanted != 0;
}

bool is_reference(const LdapResult& message) {
  return ldap_msgtype(message.get()) == LDAP_RES_SEARCH_REFERENCE;
}

}  // namespace

Exchange::Exchange(LDAP* handle, ReferralPolicy policy, Request request)
    : home_(handle),
      policy_(policy),
      request_(std::move(request)),
      follows_(wants_referrals_followed(handle)) {
  if (follows_) ldap_set_option(home_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
}

Exchange::~Exchange() {
  if (leg_) ldap_abandon_ext(handle_of(*leg_), leg_->message_id, nullptr, nullptr);
  if (follows_) ldap_set_option(home_, LDAP_OPT_REFERRALS, LDAP_OPT_ON);
}

int Exchange::start() {
  return send(
      {.other_server = {}, .destination = {"", request_.target}, .hops = 0, .referral = {}, .reference = {}});
}

int Exchange::receive(bool all, const timeval* timeout, LdapResult& result) {
  result.reset();
  const auto deadline = deadline_after(timeout);
  const auto ready = [&] { return answered() || (!all && !arrived_.empty()); };
  while (!ready()) {
    if (leg_) {
      timeval left = deadline ? time_until(*deadline) : timeval{};
      LDAPMessage* message = nullptr;
      const int type =
          ldap_result(handle_of(*leg_), leg_->message_id, LDAP_MSG_ONE, deadline ? &left : nullptr, &message);
      if (type < 0 && !leg_->other_server) return failure_of(home_);
      if (type == 0) return LDAP_SUCCESS;
      if (type < 0) {
        leave_failed_server();
      } else {
        take(LdapResult(message));
      }
    } else {
      follow_next_referral();
    }
    if (!ready() && deadline && Clock::now() >= *deadline) return LDAP_SUCCESS;
  }
  result = hand_over(all);
  return LDAP_SUCCESS;
}

std::optional<int> Exchange::outcome() const {
  return answered() && !last_message_ ? std::optional(code_) : std::nullopt;
}

int Exchange::run(const timeval* timeout, LdapResult& result) {
  result.reset();
  if (const int code = start()) return code;
  if (const int code = receive(/*all=*/true, timeout, result)) return code;
  return outcome().value_or(DROVANE_LDAP_TIMEOUT);
}

int Exchange::send(Leg leg) {
  const int code = from_native(request_.send(handle_of(leg), leg.destination.target, &leg.message_id));
  if (code == LDAP_SUCCESS) leg_ = std::move(leg);
  return code;
}

void Exchange::take(LdapResult message) {
  const auto type = static_cast<ber_tag_t>(ldap_msgtype(message.get()));
  if (follows_ && is_reference(message)) {
    std::vector<std::string> urls = referral_urls(home_, message.get());
    queue_referral(std::move(urls), std::move(message));
  } else if (type == LDAP_RES_SEARCH_ENTRY || type == LDAP_RES_SEARCH_REFERENCE ||
             type == LDAP_RES_INTERMEDIATE) {
    arrived_.push_back(std::move(message));
  } else {
    take_result(std::move(message));
    leg_.reset();
  }
}

void Exchange::take_result(LdapResult result) {
  const int code = code_of_result(home_, result.get());
  std::vector<std::string> urls;
  if (follows_ && code == LDAP_REFERRAL) {
    urls = referral_urls(home_, result.get());
  } else if (follows_ && code == LDAP_PARTIAL_RESULTS) {
    for (std::string& url : version2_referral_urls(home_, result.get())) {
      if (!urls.empty()) queue_referral(std::move(urls), nullptr);
      urls = {std::move(url)};
    }
  }
  if (!urls.empty()) {
    queue_referral(std::move(urls), std::move(result));
  } else if (code != LDAP_SUCCESS && leg_->reference) {
    fail(nullptr, std::move(leg_->reference), code);
  } else {
    conclude(std::move(result), code);
  }
}

void Exchange::queue_referral(std::vector<std::string> urls, LdapResult message) {
  visited_.insert(leg_->destination);
  Referral referral = {std::move(urls), leg_->destination, leg_->hops + 1, nullptr, nullptr};
  if (message && is_reference(message)) {
    // A reference in a search of one level stands for one of the entries on that level.
    if (referral.implied.target.scope == LDAP_SCOPE_ONELEVEL) referral.implied.target.scope = LDAP_SCOPE_BASE;
    referral.reference = std::move(message);
  } else if (message) {
    // The result ends this part of a search, and hands its reference on.
    referral.message = std::move(message);
    referral.reference = std::move(leg_->reference);
  }
  referrals_.push_back(std::move(referral));
}

void Exchange::follow_next_referral() {
  Referral referral = std::move(referrals_.front());
  referrals_.pop_front();
  const int code = follow(referral);
  if (code != LDAP_SUCCESS) fail(std::move(referral.message), std::move(referral.reference), code);
}

// Another server that fails says nothing about the connection to the first one, and the request must not be
// sent again for it: the other server may have carried out an update before it went.
void Exchange::leave_failed_server() {
  Leg failed = std::move(*leg_);
  leg_.reset();
  fail(std::move(failed.referral), std::move(failed.reference), LDAP_REFERRAL);
}

// A part of a search that fails leaves its reference in the result, unless the search has been there
// already; other failures end the request.
void Exchange::fail(LdapResult message, LdapResult reference, int code) {
  const bool too_far = code == DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED;
  if (reference && !too_far) {
    if (code != DROVANE_LDAP_CLIENT_LOOP) arrived_.push_back(std::move(reference));
  } else if (message || too_far) {
    conclude(std::move(message), code);
  }
}

// Sends the request to the first of the referral's servers that takes it.
int Exchange::follow(Referral& referral) {
  if (referral.hops > policy_.hop_limit) return DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED;
  int code = LDAP_REFERRAL;
  for (const std::string& url : referral.urls) {
    const std::optional<Destination> destination = resolve_referral(url, referral.implied, home_);
    if (!destination) continue;
    if (visited_.contains(*destination)) {
      code = DROVANE_LDAP_CLIENT_LOOP;
      continue;
    }
    Leg leg = {.other_server = {},
               .destination = *destination,
               .hops = referral.hops,
               .referral = {},
               .reference = {}};
    if (!destination->server.empty()) {
      leg.other_server = connect_for_referral(destination->server, home_, policy_.credentials);
      if (!leg.other_server) continue;
    }
    if (send(std::move(leg)) != LDAP_SUCCESS) continue;
    leg_->referral = std::move(referral.message);
    leg_->reference = std::move(referral.reference);
    visited_.insert(*destination);
    return LDAP_SUCCESS;
  }
  return code;
}

// The caller sees one result: the first, unless a later one reports the first failure.
void Exchange::conclude(LdapResult result, int code) {
  const bool first_failure = code_ == LDAP_SUCCESS && code != LDAP_SUCCESS;
  if (first_failure) code_ = code;
  if (result && (first_failure || !last_message_)) last_message_ = std::move(result);
}

LdapResult Exchange::hand_over(bool all) {
  if (!all && !arrived_.empty()) {
    LdapResult next = std::move(arrived_.front());
    arrived_.pop_front();
    return next;
  }
  // libldap can only add at the head.
  LDAPMessage* chain = last_message_.release();
  for (; !arrived_.empty(); arrived_.pop_back()) ldap_add_result_entry(&chain, arrived_.back().release());
  return LdapResult(chain);
}

}  // namespace drovane::ldap
