/*
 * Builds and frees the store that connections share: the policy attributes chosen for a service
 * family, the caches of users and passwords, and the slots for binds. saslldap_init registers the
 * plug-ins and then constructs the store. The constructor derives from one list of user attributes
 * both the properties that connections request and the attributes that look-ups fetch, so the two
 * stay in step.
 */
#include "sasl/store.h"

#include "auth/cache_settings.h"
#include "base/assertion.h"
#include "base/text.h"
#include "sasl/mechanism_policy.h"
#include "sasl/plugins.h"
#include "sasl/properties.h"

namespace drovane::sasl {
namespace {

// Compared exactly, so only this spelling gets the additional attributes below.
constexpr std::string_view kMailFamily = "mail";

// Names carry the leading "*" by which SASL marks a property of the authentication identity. For
// the family "mail" the second is "*mailUserStatus".
std::vector<UserAttribute> user_attributes_of(std::string_view family) {
  using enum UserAttribute::Kind;
  // The order matters: check_user walks the list from the front and stops at the first refusal.
  std::vector<UserAttribute> attributes = {{"*inetUserStatus", kStatus},
                                           {concat('*', family, "UserStatus"), kStatus},
                                           {concat('*', family, "AllowedServiceAccess"), kAccessFilter}};
  if (family == kMailFamily) {
    attributes.insert(attributes.end(), {{"*inetSubscriberStatus", kStatus},
                                         {"*inetAuthorizedServices", kAuthorizedServices},
                                         {"*hvmsgDisallowAccess", kDeniedWords},
                                         {"*mailAccessDomain", kDeniedPrefixes}});
  }
  return attributes;
}

DomainAttributes domain_attributes_of(std::string_view family) {
  return {.status = "inetDomainStatus",
          .access_filter = concat('*', family, "DomainAllowedServiceAccess"),
          .authorized_services = family == kMailFamily ? "inetAuthorizedServices" : nullptr};
}

// Without the "*": those that each look-up of an authentication identity fetches.
std::vector<std::string> policy_attributes_of(const std::vector<UserAttribute>& attributes) {
  // Each property must begin with its "*", since substr(1) drops the first character unseen:
  // "*inetUserStatus" becomes "inetUserStatus".
  std::vector<std::string> names;
  names.reserve(attributes.size());
  for (const UserAttribute& attribute : attributes) names.push_back(attribute.property.substr(1));
  return names;
}

}  // namespace
}  // namespace drovane::sasl

using namespace drovane;
using namespace drovane::sasl;

// Members are initialised in the order of their declaration, not of this list, so reordering them
// in the struct can break those built from others.
saslldap_server_ctx::saslldap_server_ctx(std::string_view family, DomainMap* domain_map, LdPoolCtx* user_pool,
                                         size_t slots, auth::BindConnections::Opener open_slot, bool usessl)
    : map(domain_map),
      pool(user_pool),
      auth_usessl(usessl),
      policies(installed_mechanisms()),
      user_attributes(user_attributes_of(family)),
      domain_attributes(domain_attributes_of(family)),
      attribute_lists(policy_attributes_of(user_attributes)),
      users(auth::configured_cache_size(), auth::configured_cache_seconds()),
      good_passwords(auth::configured_cache_size(), auth::configured_cache_seconds()),
      bind_slots(slots, std::move(open_slot)) {
  // Each connection requests them, so that a daemon and the plug-ins find them filled after a login.
  for (const UserAttribute& attribute : user_attributes) property_names.push_back(attribute.property.c_str());
  // The pointers above refer to the strings in user_attributes, which is const and lives as long
  // as the store. The null ends the array for readers that take no length.
  property_names.insert(property_names.end(), {kAuthidDnProperty, nullptr});
}

int saslldap_init(const char* family, DomainMap* map, LdPoolCtx* pool, unsigned bind_slots,
                  const char* auth_host, int auth_port, int auth_usessl,
                  saslldap_server_ctx** store) noexcept {
  DROVANE_ASSERT(family && pool && store);
  DROVANE_ASSERT(bind_slots >= 1);
  *store = nullptr;
  // Done before anything is allocated, so a failure leaves nothing to free and *store null.
  if (const int code = register_plugins()) return code;

  // Copies the host name, because the opener is kept in the store and can run after the caller's
  // string is gone. A null host becomes an empty one.
  auto open_slot = [host = std::string(or_empty(auth_host)), auth_port] {
    return drovane::ldap::Connection::open(host.c_str(), auth_port);
  };
  *store = new (std::nothrow)
      saslldap_server_ctx(family, map, pool, bind_slots, std::move(open_slot), auth_usessl != 0);
  return *store ? SASL_OK : SASL_NOMEM;
}

// Null is allowed, as delete ignores it. Pointers taken from property_names are invalid
// afterwards.
void saslldap_free(saslldap_server_ctx* store) noexcept { delete store; }
