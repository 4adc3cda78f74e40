#include <drovane/certmap.h>
#include <drovane/certmap_glue.h>
#include <drovane/log.h>

#include <atomic>

#include "auth/id_owner.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "certmap/function_table.h"
#include "config/settings.h"
#include "domain/user_id.h"
#include "ldap/entry.h"
#include "pool/search.h"

using namespace drovane;

namespace {

enum class State { kNotStarted, kUnusable, kReady };

struct Directory {
  DomainMap* map;
  LdPoolCtx* pool;
  const char* default_domain;
};

constinit std::atomic<State> certmapglue_inited = State::kNotStarted;
constinit Directory directory{};

int ext_search_s(LDAP* pool, const char* base, int scope, const char* filter, const char** attributes,
                 int attributes_only, LDAPMessage** result) noexcept {
  drovane::ldap::LdapResult found;
  const int code = pool::search(reinterpret_cast<LdPoolCtx*>(pool), base, scope, filter, attributes, found,
                                attributes_only != 0);
  *result = found.release();
  return code;
}

// A pool's results are read like any others. What would take the pool for a connection is left out.
void route_searches_through_pools() {
  ldapu_VTable table = certmap::kDefaultTable;
  table.search_s = ext_search_s;
  table.init = nullptr;
  table.set_option = nullptr;
  table.simple_bind_s = nullptr;
  table.unbind = nullptr;
  table.first_attribute = nullptr;
  table.next_attribute = nullptr;
  table.ber_free = nullptr;
  ldapu_VTable_set(&table);
}

char* no_user(const char* reason) {
  hvlog(nullptr, HVLOG_GENERAL | HVLOG_INFORMATION, "could not find user for SSL cert: %s", reason);
  return nullptr;
}

// As those of password verification, whose logins and ids the daemon takes for the same users. They are read
// here, since a daemon may map certificates without verifying passwords.
std::string bare_id_separators() {
  const bool has_map = directory.map || verifypass_get_dmap();
  return domain::bare_id_separators(has_map, has_map ? config::setting("service.loginseparator", "") : "");
}

// The entry was found by its certificate, so its id must lead to it and to nobody else.
char* user_id_of(LDAPMessage* entry) {
  const drovane::ldap::LdapString dn = drovane::ldap::entry_dn(entry);
  if (!dn) return no_user(ldapu_err2string(LDAPU_ERR_MISSING_RESULT_ENTRY));
  const domain::Located located = domain::locate_by_dn(directory.map, dn.get());
  if (located.failed()) return no_user(domainMap_err2string(located.code));
  const std::vector<std::string> uids = domain::uids_of(entry);
  const std::string* uid = domain::chosen_uid(uids, std::nullopt, located.domain.get());
  const std::optional<std::string> id =
      uid ? domain::user_id(*uid, located.domain.get(), directory.default_domain, bare_id_separators())
          : std::nullopt;
  if (!id) return no_user(ldapu_err2string(LDAPU_ERR_MISSING_UID));

  const auth::LoginSearch search =
      auth::verification_login_search(config::fixed_setting("local.ugldapbasedn"), directory.default_domain);
  if (const auto refusal = auth::check_id_owner(directory.map, directory.pool, search, *id, dn.get())) {
    return no_user(refusal->code == VERIFYPASS_NO_UID ? ldapu_err2string(LDAPU_ERR_MISSING_UID)
                                                      : refusal->text());
  }
  return copy_string(*id).release();
}

}  // namespace

int certmapglue_init(const char* server_root, DomainMap* map, LdPoolCtx* pool, const char* default_domain,
                     const char* library_name) noexcept {
  DROVANE_ASSERT_AS(certmapglue_inited == State::kNotStarted, "!certmapglue_inited");
  certmapglue_inited = State::kUnusable;
  route_searches_through_pools();

  const std::string path = concat(or_empty(server_root), "/shared/config/certmap.conf");
  ldapu_list* issuers = nullptr;
  ldapu_certinfo* default_record = nullptr;
  if (const int code = ldapu_certmap_init(path.c_str(), library_name, &issuers, &default_record)) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_CRITICAL, "cannot initialize cert mapping library: %s",
          ldapu_err2string(code));
    return code;
  }

  directory = {map, pool, default_domain};
  certmapglue_inited = State::kReady;
  std::atexit(certmapglue_exit);
  return LDAPU_SUCCESS;
}

char* cert_to_userid(CERTCertificate* cert) noexcept {
  DROVANE_ASSERT_AS(certmapglue_inited != State::kNotStarted, "certmapglue_inited");
  if (certmapglue_inited != State::kReady) return nullptr;

  const char* base = config::fixed_setting("local.ugldapbasedn");
  if (!base) {
    hvlog(nullptr, HVLOG_GENERAL | HVLOG_DEBUG, "Cannot get basedn");
    return nullptr;
  }

  LDAPMessage* message = nullptr;
  char* text = nullptr;
  const int code = ldapu_cert_to_user(cert, reinterpret_cast<LDAP*>(directory.pool), base, &message, &text);
  const drovane::ldap::LdapResult result(message);
  const CString uid(text);
  if (code != LDAPU_SUCCESS) return no_user(ldapu_err2string(code));
  return user_id_of(drovane::ldap::first_entry(result.get()));
}

void certmapglue_exit() noexcept {
  // A later mapping would otherwise run without any rules, and so without verification.
  State expected = State::kReady;
  if (certmapglue_inited.compare_exchange_strong(expected, State::kUnusable)) ldaputil_exit();
}
