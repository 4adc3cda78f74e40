#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <set>

#include "ldap/referral.h"

namespace drovane::ldap {

// One request and its answer, from however many servers that takes.
//
// Referrals are followed here, one after the other, because libldap takes no hop limit and waits forever for
// a request that is referred twice in a row. The handle's LDAP_OPT_REFERRALS still says whether they are.
class Exchange {
 public:
  // `handle` must outlive this, and serves nothing else meanwhile.
  Exchange(LDAP* handle, ReferralPolicy policy, Request request);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Abandons a request that is still under way.
  ~Exchange();

  int start();

  // Waits for the next message or, with `all`, for the rest of the answer. Without a failure, a null `result`
  // means that `timeout` ran out; what has arrived is kept for the next call.
  int receive(bool all, const timeval* timeout, LdapResult& result);

  // Once the last message has been received: the first failure of any server, or else the answer's code.
  std::optional<int> outcome() const;

  // Starts, waits for the whole answer and returns its outcome.
  int run(const timeval* timeout, LdapResult& result);

  // Whether another server has the request now, so that a time-out that has run out says nothing of `handle`.
  bool waiting_elsewhere() const { return leg_ && leg_->other_server; }

 private:
  struct Referral {
    std::vector<std::string> urls;
    Destination implied;
    int hops;
    LdapResult message;    // the result that refers, for the caller if none of the URLs can be followed
    LdapResult reference;  // the search reference that this part of a search comes from
  };

  // The part of the exchange that one server has.
  struct Leg {
    Connection other_server;
    Destination destination;
    int hops;
    int message_id = 0;
    LdapResult referral;  // as in Referral; both null at home
    LdapResult reference;
  };

  LDAP* handle_of(const Leg& leg) const { return leg.other_server ? leg.other_server.handle() : home_; }
  bool answered() const { return !leg_ && referrals_.empty(); }

  int send(Leg leg);
  void take(LdapResult message);
  void take_result(LdapResult result);
  void queue_referral(std::vector<std::string> urls, LdapResult message);
  void follow_next_referral();
  int follow(Referral& referral);
  void leave_failed_server();
  void fail(LdapResult message, LdapResult reference, int code);
  void conclude(LdapResult result, int code);
  LdapResult hand_over(bool all);

  LDAP* const home_;
  const ReferralPolicy policy_;
  const Request request_;
  const bool follows_;

  std::optional<Leg> leg_;
  std::deque<Referral> referrals_;
  std::set<Destination> visited_;
  std::deque<LdapResult> arrived_;
  LdapResult last_message_;
  int code_ = LDAP_SUCCESS;
};

}  // namespace drovane::ldap
