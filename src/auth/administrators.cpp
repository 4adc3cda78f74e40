/*
 * Tells whether a login or a DN belongs to an administrator. Logins are matched against
 * identifiers listed in a setting, which is read at each call. DNs are compared with the members
 * of a directory group, kept in one process-wide list that is read at the first question and again
 * at the first one after a configuration refresh.
 */
#include <drovane/administrators.h>
#include <drovane/log.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "auth/identity.h"
#include "base/assertion.h"
#include "base/immortal.h"
#include "base/text.h"
#include "config/settings.h"
#include "ldap/entry.h"
#include "pool/search.h"

namespace drovane::auth {
namespace {

// An unset group or a failed search gives an empty list, so nobody is a service administrator
// until a refresh causes another reading.
std::vector<std::string> read_service_admins(LdPoolCtx* pool) {
  const std::string group = config::setting("store.serviceadmingroupdn", "");
  if (group.empty()) return {};

  constexpr const char* kMembers[] = {"uniqueMember", nullptr};
  ldap::LdapResult result;
  const int code = pool::search(pool, group.c_str(), LDAP_SCOPE_BASE, "(objectclass=groupOfUniqueNames)",
                                kMembers, result);
  LDAPMessage* entry = ldap::first_entry(result.get());
  if (code == LDAP_SUCCESS && entry) return ldap::string_values(entry, kMembers[0]);

  // A search can succeed and yet return no entry; that is logged as a missing object, since the
  // text for success would explain nothing.
  hvlog(nullptr, HVLOG_WARNING, "ldap_search failed for service admin dn %s : %s", group.c_str(),
        ldap::error_text(code == LDAP_SUCCESS ? LDAP_NO_SUCH_OBJECT : code));
  return {};
}

class ServiceAdministrators {
 public:
  ServiceAdministrators() {
    // The configuration cache keeps `this`, so the object must never be destroyed; it is reached
    // through immortal() for that reason.
    config_refresh_notify(config_getdefaultcache(), serviceadm_refresh, this, nullptr);
    std::atexit(serviceadm_exit);
  }

  // The lock is held during the directory search too, so other callers wait for the new list.
  bool include(std::string_view dn, LdPoolCtx* pool) {
    const std::lock_guard lock(serviceadm_mutex_);
    // Marked current before the reading, so that a refresh meanwhile is not lost.
    if (!serviceadm_inited_.exchange(true)) serviceadm_dn_list_ = read_service_admins(pool);
    return std::ranges::any_of(serviceadm_dn_list_,
                               [dn](const std::string& member) { return equals_ignoring_case(member, dn); });
  }

 private:
  // Only sets the atomic flag, without the mutex, so a refresh does not wait for a search under
  // way.
  static void serviceadm_refresh(void* self, ConfigCache* /*cache*/) noexcept {
    static_cast<ServiceAdministrators*>(self)->serviceadm_inited_ = false;
  }

  static void serviceadm_exit() noexcept {
    auto& self = immortal<ServiceAdministrators>();
    const std::lock_guard lock(self.serviceadm_mutex_);
    self.serviceadm_dn_list_.clear();
  }

  std::mutex serviceadm_mutex_;
  std::vector<std::string> serviceadm_dn_list_;
  std::atomic<bool> serviceadm_inited_ = false;
};

}  // namespace
}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

int login_is_site_admin(const char* login, const char* option) noexcept {
  DROVANE_ASSERT(login && option);
  const AuthState state(auth_newstate(login, nullptr));
  if (!state) return 0;

  std::string identifiers = config::setting(option, "");
  // split() gets a single separator, so other white space becomes a blank first. A run of blanks
  // yields empty pieces, which are skipped below.
  std::ranges::replace_if(identifiers, is_space, ' ');
  return std::ranges::any_of(split(identifiers, ' '), [&state](std::string_view identifier) {
    return !identifier.empty() && match_identifier(state.get(), identifier) != AUTH_MATCH_NONE;
  });
}

int login_is_siteadmin(const char* login) noexcept {
  return login_is_site_admin(login, "service.admin.tolbrick.userid");
}

int login_is_QRMadmin(const char* dn, LdPoolCtx* pool) noexcept {
  // Answered before the pool is checked, so the pool may be null when there is no DN.
  if (is_null_or_empty(dn)) return 0;
  DROVANE_ASSERT(pool);
  return immortal<ServiceAdministrators>().include(dn, pool);
}
