#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "domain/domain.h"

namespace drovane::domain {

// The domains' entries in the directory. Every question is a search, and any number of threads may ask.
class DomainTree {
 public:
  DomainTree(LdPoolCtx* pool, int schema_version, std::string root, std::chrono::seconds refresh)
      : pool_(pool), schema_version_(schema_version), configured_root_(std::move(root)), refresh_(refresh) {}

  Located find_by_name(std::string_view name);

  // The domain whose base DN is `dn` itself.
  Located find_by_base(const std::string& dn);

  // An LDAP code, and with success the number of RDNs of the deepest base of any domain: the most that a
  // size-typed number holds when the directory will not list all domains. Like the answers about single
  // domains, it is learned again once the refresh period has passed.
  int deepest_base(size_t& rdns);

 private:
  struct Depth {
    size_t rdns;
    std::chrono::steady_clock::time_point expiry;
  };

  // An LDAP code. After the first success `root_` is set for good.
  int learn_root();

  Located search(const std::string& base, int scope, const std::string& filter) const;
  Located read_domain(LDAPMessage* entry) const;

  LdPoolCtx* const pool_;
  const int schema_version_;
  const std::string configured_root_;

  const std::chrono::seconds refresh_;

  std::string root_;  // as the directory writes it
  std::atomic<bool> root_known_ = false;
  std::once_flag root_once_;

  std::mutex depth_mutex_;  // not held during the search
  std::optional<Depth> depth_;
};

}  // namespace drovane::domain
