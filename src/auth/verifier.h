// The state of password verification. Start-up writes it; afterwards only the members with locks of their own
// change.
#pragma once

#include <drovane/domain_map.h>
#include <drovane/ldap_pool.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "auth/bind_connections.h"
#include "auth/user_record.h"
#include "base/c_memory.h"
#include "base/immortal.h"
#include "base/text.h"
#include "domain/user_id.h"
#include "platform/shared_digest_cache.h"

namespace drovane::auth {

// A successful verification.
struct dc_data {
  UserEntry entry;
  std::string normalized_dn;  // to find it by any spelling of the DN
  bool siteadmin;
  std::optional<std::string> domain;
};

struct Verifier {
  // Null when they are not configured.
  CString default_basedn;
  CString default_domain;
  CString dcroot;

  std::string loginseparator;  // empty unless hosted domains are on
  int plaintextloginpause = 0;

  std::vector<const char*> ldapattrs_pass;  // null-terminated once start-up is complete, empty until then
  std::span<const char* const> ldapattrs_returned;

  LdPoolCtx* verifypass_ldpool = nullptr;  // never released: the domain map and running threads use it
  std::optional<BindConnections> ldauth;
  std::optional<SharedDigestCache<dc_data>> gpdc;

  bool started() const { return !ldapattrs_pass.empty(); }

  std::string bare_id_separators() const {
    return domain::bare_id_separators(verifypass_get_dmap() != nullptr, loginseparator);
  }
};

inline Verifier& verifier() { return immortal<Verifier>(); }

// Forgets the remembered successes of the entry, whose password has changed. Before start-up it does nothing.
void forget_verifications_of(std::string_view dn);

}  // namespace drovane::auth
