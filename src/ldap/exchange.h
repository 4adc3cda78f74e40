#pragma once

#include <deque>
#include <optional>
#include <set>

#include "ldap/deadline.h"
#include "ldap/referral.h"

namespace drovane::ldap {

// One request and its answer, from however many servers that takes. Each server that has the request is a
// leg; the exchange alone knows which server failed or ran out of time, and so whether the connection that
// it was given is to blame.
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

  // Waits until `until` at the latest for the next message or, with `all`, for the rest of the answer.
  // Without a failure, a null `result` means that the time ran out; what has arrived is kept for the next
  // call. Connecting and binding to a referral's server take up to kBindLimit each, whatever `until` says,
  // since either can only be begun again; but once `until` has passed, the other servers that a referral
  // names are left to the next call.
  int receive(bool all, const Deadline& until, LdapResult& result);

  // Once the last message has been received: the first failure of any server, or else the answer's code.
  std::optional<int> outcome() const;

  // Starts, and waits for the whole answer until `deadline`, which bounds the connects, binds and waits at
  // other servers too. When it passes, a part of a search that another server has stays in the result as its
  // reference, and a request that was referred whole gives DROVANE_LDAP_TIMEOUT.
  int run(const Deadline& deadline, LdapResult& result);
  int run(const timeval* timeout, LdapResult& result) { return run(Deadline::after(timeout), result); }

  // Whether the DROVANE_LDAP_TIMEOUT of the last run() came from another server, or from connecting to one,
  // and so says nothing of `handle`.
  bool timed_out_elsewhere() const { return timed_out_elsewhere_; }

 private:
  struct Referral {
    std::vector<std::string> urls;
    Destination implied;
    int hops;
    LdapResult message;        // the result that refers, for the caller if none of the URLs can be followed
    LdapResult reference;      // the search reference that this part of a search comes from
    size_t next_url = 0;       // the first that has not been tried
    int code = LDAP_REFERRAL;  // why none of those tried could be followed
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
  bool waiting_at_home() const { return leg_ && !leg_->other_server; }

  int send(Leg leg);
  void take(LdapResult message);
  void take_result(LdapResult result);
  void queue_referral(std::vector<std::string> urls, LdapResult message);
  void follow_next_referral(const Deadline& until);
  std::optional<int> follow(Referral& referral, const Deadline& until);
  void leave_other_server(int code);
  bool over_referred_limit();
  void cut_short();
  void give_up();
  void drop_referrals(int code);
  void fail(LdapResult message, LdapResult reference, int code);
  void conclude(LdapResult result, int code);
  LdapResult hand_over(bool all);

  LDAP* const home_;
  const ReferralPolicy policy_;
  const Request request_;
  const bool chased_by_library_;  // libldap would follow referrals itself
  const bool follows_;

  Deadline legs_deadline_;  // for connects and binds to other servers, besides their own limits
  std::optional<Leg> leg_;
  std::deque<Referral> referrals_;
  std::set<Destination> visited_;
  std::deque<LdapResult> arrived_;
  size_t referred_parts_ = 0;  // entries and references from other servers
  LdapResult last_message_;
  int code_ = LDAP_SUCCESS;
  bool timed_out_elsewhere_ = false;
};

}  // namespace drovane::ldap
