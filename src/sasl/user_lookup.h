// From an identity to its entry, through the store's cache.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.h"

namespace drovane::sasl {

struct saslldap_conn_ctx;

// What the directory said about a user, decoded once so that a cache hit decodes nothing.
struct usercache_result {
  struct Attribute {
    std::string name;
    std::vector<Secret> values;  // one or more; they may be passwords
  };

  std::string dn;
  std::string normalized_dn;             // to find it by any spelling of the DN
  std::string name;                      // local@domain, or a site administrator's uid
  std::optional<std::string> canonical;  // `name` as auth_canonifyid() gives it; none when it refuses it
  bool is_siteadmin = false;
  std::vector<Attribute> attributes{};
};

struct UserQuery {
  std::string_view identity;
  const char* user_realm;
  const char* const* attributes;      // null-terminated, "uid" among them
  std::string_view attributes_key{};  // when not empty, stands for `attributes` in the cache's key
};

// Returns a SASL code, and with SASL_OK the user.
int saslldap_lookup_cache(saslldap_conn_ctx& ctx, const UserQuery& query,
                          std::shared_ptr<const usercache_result>& user);

}  // namespace drovane::sasl
