#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"
#include "ldap/codes.h"
#include "ldap/deadline.h"
#include "ldap/handles.h"
#include "ldap/request.h"

namespace drovane::ldap {

struct Server {
  std::string host;
  int port;
  std::string url;
};

struct Credentials {
  std::string dn;
  Secret password;
  std::chrono::seconds bind_limit;
};

constexpr int kDefaultHopLimit = 5;

// How long a bind may wait for its answer, and a connection that is made for a bind for its connect.
constexpr std::chrono::seconds kBindLimit(10);

struct ReferralPolicy {
  int hop_limit = kDefaultHopLimit;          // how many referrals in a row are followed; 0: none
  const Credentials* credentials = nullptr;  // for other servers; null: they are asked anonymously
  // The most entries and references that other servers may send a search that sets no size limit of its
  // own; 0 for no limit. Past it the search ends with LDAP_SIZELIMIT_EXCEEDED.
  size_t referred_entry_limit = 0;
};

// How a request ended.
struct Completion {
  int code = LDAP_SUCCESS;
  // Whether the time ran out while another server had the request, or was being connected to, which says
  // nothing of the connection that the request was first sent on.
  bool timed_out_elsewhere = false;
};

// A handle of libldap that speaks version 3, never raises SIGPIPE and is not disturbed by signals. One thread
// uses it at a time. Every operation returns an LDAP code.
class Connection {
 public:
  Connection() = default;

  // Makes the handle; its first request connects. `hosts` is a blank-separated list of names, each with an
  // optional ":port"; null is this host, and port 0 is 389. False when no handle can be made.
  static Connection open(const char* hosts, int port);

  // Takes over a connected socket. `url` names its peer.
  static Connection adopt(UniqueFd socket, const char* url);

  explicit operator bool() const { return handle_ != nullptr; }
  LDAP* handle() const { return handle_.get(); }
  LDAP* release() { return handle_.release(); }
  void close() { handle_.reset(); }

  // Whether the server has closed its end. It reads nothing and does not wait.
  bool closed_by_peer() const;

  // Holds unless the handle's LDAP_OPT_REFERRALS is off. The credentials must outlive the connection.
  ReferralPolicy& referral_policy() { return referral_policy_; }

  // Bounds each attempt to connect. A limit of 0 or less changes nothing.
  void limit_connect_time(std::chrono::microseconds limit);

  // Bounds each wait for an answer that has no time-out of its own; it then ends with 85. A limit of 0 or
  // less changes nothing.
  void limit_answer_time(std::chrono::seconds limit);

  // A simple bind; a null `dn` is anonymous. Beware that a directory may accept an empty password for any DN.
  // When `limit` runs out the bind is abandoned and gives DROVANE_LDAP_TIMEOUT.
  int bind(const char* dn, const char* password, std::optional<std::chrono::microseconds> limit = kBindLimit);
  int bind(const Credentials& credentials, const Deadline& deadline = {});

  // Binds with a password that a client sent, without copying it. One that is empty or holds a NUL is never
  // sent, since a directory may take it for no password or for a shorter one: it is LDAP_INVALID_CREDENTIALS.
  // It waits as long as kBindLimit.
  int check_password(const char* dn, std::string_view password);

  // `result` may hold a message after a failure too: the entries up to a size limit, for one. The search's
  // time-out bounds the whole request.
  int search(const Search& search, LdapResult& result);

  // The referral policy without the credentials: other servers are asked anonymously.
  ReferralPolicy anonymous_referrals() const { return {.hop_limit = referral_policy_.hop_limit}; }

  // These wait as long as the server takes.
  int add(const char* dn, LDAPMod** attributes);
  int modify(const char* dn, LDAPMod** changes);
  int rename(const char* dn, const char* new_rdn, bool delete_old_rdn);
  int remove(const char* dn);
  int compare(const char* dn, const char* attribute, const char* value);

  // Sends `request` and waits for its whole answer, from however many servers, until `deadline`.
  Completion perform(Request request, const ReferralPolicy& policy, const Deadline& deadline,
                     LdapResult& result);
  Completion perform(Request request, const Deadline& deadline, LdapResult& result) {
    return perform(std::move(request), referral_policy_, deadline, result);
  }

 private:
  explicit Connection(LDAP* handle) : handle_(handle) {}

  bool set_defaults();
  int perform(Request request);

  Handle<LDAP, ldap_unbind_s> handle_;
  ReferralPolicy referral_policy_;
};

// The servers that `handle` tries, in order.
std::vector<Server> servers_of(LDAP* handle);

// Sets libldap up, which is not safe on two threads at once. Whoever calls into it without a Connection or a
// message in hand calls this first.
void initialize_client_library();

}  // namespace drovane::ldap
