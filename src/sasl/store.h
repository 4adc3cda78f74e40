#pragma once

#include <drovane/saslldap.h>

#include <string>
#include <vector>

#include "auth/bind_connections.h"
#include "platform/shared_digest_cache.h"
#include "sasl/mechanism_policy.h"
#include "sasl/properties.h"
#include "sasl/user_lookup.h"

namespace drovane::sasl {

// An attribute of the authenticated user that can keep them out.
struct UserAttribute {
  enum class Kind { kStatus, kAccessFilter, kAuthorizedServices, kDeniedPrefixes, kDeniedWords };

  std::string property;
  Kind kind;
};

// A password that bound as `dn`, under `key`.
struct GoodPassword {
  std::string dn;
  std::string normalized_dn;  // to find it by any spelling of the DN
  Md5Digest key;
};

// The attributes of a domain that the policy reads.
struct DomainAttributes {
  const char* status;
  std::string access_filter;
  const char* authorized_services;  // null in a family that has none
};

}  // namespace drovane::sasl

// Shared by all threads: the caches and the bind slots have locks of their own, and nothing else changes.
struct saslldap_server_ctx {
  saslldap_server_ctx(std::string_view family, DomainMap* domain_map, LdPoolCtx* user_pool, size_t slots,
                      drovane::auth::BindConnections::Opener open_slot, bool usessl);

  DomainMap* const map;
  LdPoolCtx* const pool;
  const bool auth_usessl;
  drovane::sasl::ServicePolicies policies;

  const std::vector<drovane::sasl::UserAttribute> user_attributes;
  const drovane::sasl::DomainAttributes domain_attributes;

  // Null-terminated: the user attributes' and the DN's, which every connection requests.
  std::vector<const char*> property_names;

  drovane::sasl::AttributeLists attribute_lists;  // declared after user_attributes, from which it is made
  drovane::SharedCache<std::string, drovane::sasl::usercache_result> users;
  drovane::SharedDigestCache<drovane::sasl::GoodPassword> good_passwords;
  drovane::auth::BindConnections bind_slots;
};
