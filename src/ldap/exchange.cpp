#include "ldap/exchange.h"

namespace drovane::ldap {
namespace {

bool wants_referrals_followed(LDAP* handle) {
  int wanted = 0;
  ldap_get_option(handle, LDAP_OPT_REFERRALS, &wanted);
  return wanted != 0;
}

bool is_reference(const LdapResult& message) {
  return ldap_msgtype(message.get()) == LDAP_RES_SEARCH_REFERENCE;
}

bool is_part_of_search(ber_tag_t type) {
  return type == LDAP_RES_SEARCH_ENTRY || type == LDAP_RES_SEARCH_REFERENCE;
}

// 0 for none.
size_t referred_limit(LDAP* handle, const Request& request, const ReferralPolicy& policy) {
  int limit = request.size_limit;
  if (limit == kConnectionSizeLimit) ldap_get_option(handle, LDAP_OPT_SIZELIMIT, &limit);
  return limit > 0 ? static_cast<size_t>(limit) : policy.referred_entry_limit;
}

}  // namespace

Exchange::Exchange(LDAP* handle, ReferralPolicy policy, Request request)
    : home_(handle),
      policy_(policy),
      request_(std::move(request)),
      chased_by_library_(wants_referrals_followed(handle)),
      follows_(chased_by_library_ && policy.hop_limit > 0) {
  if (chased_by_library_) ldap_set_option(home_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
}

Exchange::~Exchange() {
  if (leg_) ldap_abandon_ext(handle_of(*leg_), leg_->message_id, nullptr, nullptr);
  if (chased_by_library_) ldap_set_option(home_, LDAP_OPT_REFERRALS, LDAP_OPT_ON);
}

int Exchange::start() {
  return send(
      {.other_server = {}, .destination = {"", request_.target}, .hops = 0, .referral = {}, .reference = {}});
}

int Exchange::receive(bool all, const Deadline& until, LdapResult& result) {
  result.reset();
  const auto ready = [&] { return answered() || (!all && !arrived_.empty()); };
  while (!ready()) {
    if (leg_) {
      const std::optional<timeval> left = until.left();
      timeval wait = left.value_or(timeval{});
      LDAPMessage* message = nullptr;
      const int type =
          ldap_result(handle_of(*leg_), leg_->message_id, LDAP_MSG_ONE, left ? &wait : nullptr, &message);
      if (type < 0 && !leg_->other_server) return failure_of(home_);
      if (type == 0) {
        if (until.passed()) return LDAP_SUCCESS;
        continue;
      }
      if (type < 0) {
        leave_other_server(LDAP_REFERRAL);
      } else {
        take(LdapResult(message));
      }
    } else {
      follow_next_referral(until);
    }
    if (!ready() && until.passed()) return LDAP_SUCCESS;
  }
  result = hand_over(all);
  return LDAP_SUCCESS;
}

std::optional<int> Exchange::outcome() const {
  return answered() && !last_message_ ? std::optional(code_) : std::nullopt;
}

int Exchange::run(const Deadline& deadline, LdapResult& result) {
  result.reset();
  timed_out_elsewhere_ = false;
  legs_deadline_ = deadline;
  if (const int code = start()) return code;
  if (const int code = receive(/*all=*/true, deadline, result)) return code;
  if (!answered()) {
    // The connection may be lost without a sign, so its silence retires it.
    if (waiting_at_home()) return DROVANE_LDAP_TIMEOUT;
    give_up();
    result = hand_over(/*all=*/true);
  }
  const int code = outcome().value_or(DROVANE_LDAP_TIMEOUT);
  timed_out_elsewhere_ = code == DROVANE_LDAP_TIMEOUT;
  return code;
}

int Exchange::send(Leg leg) {
  const int code = from_native(request_.send(handle_of(leg), leg.destination.target, &leg.message_id));
  if (code == LDAP_SUCCESS) leg_ = std::move(leg);
  return code;
}

void Exchange::take(LdapResult message) {
  const auto type = static_cast<ber_tag_t>(ldap_msgtype(message.get()));
  if (leg_->other_server && is_part_of_search(type) && over_referred_limit()) {
    cut_short();
  } else if (follows_ && is_reference(message)) {
    std::vector<std::string> urls = referral_urls(home_, message.get());
    queue_referral(std::move(urls), std::move(message));
  } else if (is_part_of_search(type) || type == LDAP_RES_INTERMEDIATE) {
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

void Exchange::follow_next_referral(const Deadline& until) {
  const std::optional<int> code = follow(referrals_.front(), until);
  if (!code) return;
  Referral referral = std::move(referrals_.front());
  referrals_.pop_front();
  if (*code != LDAP_SUCCESS) fail(std::move(referral.message), std::move(referral.reference), *code);
}

// Sends the request to the first of the referral's servers that takes it. None when `until` passed while one
// was being connected to, and others are left to try.
std::optional<int> Exchange::follow(Referral& referral, const Deadline& until) {
  if (referral.hops > policy_.hop_limit) return DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED;
  for (bool connected = false; referral.next_url < referral.urls.size(); ++referral.next_url) {
    if (legs_deadline_.passed()) break;
    if (connected && until.passed()) return std::nullopt;
    const std::optional<Destination> destination =
        resolve_referral(referral.urls[referral.next_url], referral.implied, home_);
    if (!destination) continue;
    if (visited_.contains(*destination)) {
      referral.code = DROVANE_LDAP_CLIENT_LOOP;
      continue;
    }
    Leg leg = {.other_server = {},
               .destination = *destination,
               .hops = referral.hops,
               .referral = {},
               .reference = {}};
    if (!destination->server.empty()) {
      connected = true;
      leg.other_server =
          connect_for_referral(destination->server, home_, policy_.credentials, legs_deadline_);
      if (!leg.other_server) continue;
    }
    if (send(std::move(leg)) != LDAP_SUCCESS) continue;
    leg_->referral = std::move(referral.message);
    leg_->reference = std::move(referral.reference);
    visited_.insert(*destination);
    return LDAP_SUCCESS;
  }
  return legs_deadline_.passed() ? DROVANE_LDAP_TIMEOUT : referral.code;
}

// Another server that fails says nothing about the connection to the first one, and the request must not be
// sent again for it: the other server may have carried out an update before it went.
void Exchange::leave_other_server(int code) {
  Leg left = std::move(*leg_);
  leg_.reset();
  ldap_abandon_ext(left.other_server.handle(), left.message_id, nullptr, nullptr);
  fail(std::move(left.referral), std::move(left.reference), code);
}

bool Exchange::over_referred_limit() {
  const size_t limit = referred_limit(home_, request_, policy_);
  return limit > 0 && ++referred_parts_ > limit;
}

// A server that a referral names is trusted with no more of the caller's memory than the size limit allows.
void Exchange::cut_short() {
  Leg left = std::move(*leg_);
  leg_.reset();
  ldap_abandon_ext(left.other_server.handle(), left.message_id, nullptr, nullptr);
  conclude(nullptr, LDAP_SIZELIMIT_EXCEEDED);
  drop_referrals(LDAP_SIZELIMIT_EXCEEDED);
}

// Past the deadline nothing more is asked of any server.
void Exchange::give_up() {
  if (leg_) leave_other_server(DROVANE_LDAP_TIMEOUT);
  drop_referrals(DROVANE_LDAP_TIMEOUT);
}

void Exchange::drop_referrals(int code) {
  for (; !referrals_.empty(); referrals_.pop_front()) {
    Referral& referral = referrals_.front();
    fail(std::move(referral.message), std::move(referral.reference), code);
  }
}

// A part of a search that fails leaves its reference in the result, unless the search has been there
// already; other failures end the request.
void Exchange::fail(LdapResult message, LdapResult reference, int code) {
  const bool too_far = code == DROVANE_LDAP_REFERRAL_LIMIT_EXCEEDED;
  if (reference && !too_far) {
    if (code != DROVANE_LDAP_CLIENT_LOOP) arrived_.push_back(std::move(reference));
  } else if (message || too_far || code == DROVANE_LDAP_TIMEOUT) {
    conclude(std::move(message), code);
  }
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
