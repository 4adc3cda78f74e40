// The store's side of one SASL connection, and its callbacks. Each takes a saslldap_conn_ctx as its context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ldap/connection.h"
#include "sasl/callbacks.h"
#include "sasl/mechanism_policy.h"
#include "sasl/store.h"

namespace drovane::sasl {

struct saslldap_conn_ctx {
  saslldap_server_ctx& server_ctx;
  const std::string_view separators;
  const bool check_realm;
  const char* const client_addr;
  const std::shared_ptr<const ServicePolicy> service_policy;

  sasl_conn_t* conn = nullptr;
  std::vector<sasl_callback_t> callbacks{};
  sasl_callback_t first_callers_entry = kListEnd;
  sasl_callback_t callers_getopt = kListEnd;
  std::string configured_mech_list{};  // what is left of the caller's, when the caller names some
  const char* mech_list = nullptr;     // that, or the service policy's own

  // Who the client claims to be. Each canonicalisation of an authentication identity begins by forgetting it.
  std::shared_ptr<const usercache_result> authid{};

  // Why the login was refused, until the library's own password check has been told.
  int refusal = SASL_OK;

  // The policy's last verdict. saslneg() clears it at the start of each exchange.
  bool authorized = false;

  // Left by the search for a site administrator, for the check of their password.
  ldap::Connection siteadmin_connection{};

  const MechanismPolicy& policy() const { return service_policy->policy; }

  // Records the text for sasl_errdetail() and returns `code`.
  int fail(int code, ErrorKind kind, const std::string& text) const {
    record_error(conn, kind, text);
    return code;
  }

  int fail_without_entry() const {
    return fail(SASL_NOUSER, kFault, "No directory entry for the authentication identity");
  }
};

int saslldap_canon_user(sasl_conn_t* conn, void* context, const char* identity, unsigned length,
                        unsigned flags, const char* user_realm, char* out, unsigned capacity,
                        unsigned* out_length) noexcept;

int saslldap_authorize(sasl_conn_t* conn, void* context, const char* requested_user,
                       unsigned requested_length, const char* identity, unsigned identity_length,
                       const char* default_realm, unsigned realm_length, propctx* properties) noexcept;

int saslldap_userdb_checkpass(sasl_conn_t* conn, void* context, const char* user, const char* password,
                              unsigned length, propctx* properties) noexcept;

int saslldap_userdb_setpass(sasl_conn_t* conn, void* context, const char* user, const char* password,
                            unsigned length, propctx* properties, unsigned flags) noexcept;

}  // namespace drovane::sasl
