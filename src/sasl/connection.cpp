#include "sasl/connection.h"

#include <cstring>
#include <span>

#include "base/assertion.h"
#include "base/text.h"
#include "sasl/options.h"
#include "sasl/plugins.h"

namespace drovane::sasl {
namespace {

constexpr size_t kOwnEntries = 4;

// Any other value of these would let the library go around the directory.
const char* fixed_option(std::string_view option) {
  if (option == "canon_user_plugin" || option == "auxprop_plugin") return kPluginName;
  // The one method that asks saslldap_canon_user() first, and so can be told of a refusal.
  if (option == "pwcheck_method") return "auxprop";
  // Storing the password in the middle of a login would clear the properties that the policy reads.
  if (option == "auto_transition") return "no";
  return nullptr;
}

int ask_caller(const saslldap_conn_ctx& ctx, const char* plugin, const char* option, const char** value,
               unsigned* length) {
  const sasl_callback_t& entry = ctx.callers_getopt;
  return entry.proc ? function_of<sasl_getopt_t>(entry)(entry.context, plugin, option, value, length)
                    : SASL_FAIL;
}

int saslldap_getopt(void* context, const char* plugin, const char* option, const char** value,
                    unsigned* length) noexcept {
  const auto& ctx = *static_cast<saslldap_conn_ctx*>(context);
  const char* own = nullptr;
  if (!plugin) own = std::strcmp(option, "mech_list") == 0 ? ctx.mech_list : fixed_option(option);
  if (!own) return ask_caller(ctx, plugin, option, value, length);
  *value = own;
  store_result(length, static_cast<unsigned>(std::strlen(own)));
  return SASL_OK;
}

// The library takes the first answer it gets, so the store's option callback stands in for the caller's.
void build_callback_list(saslldap_conn_ctx& ctx, std::span<const sasl_callback_t> callers) {
  std::vector<sasl_callback_t>& list = ctx.callbacks;
  list.reserve(kOwnEntries + callers.size() + 2);
  list = {callback_entry<sasl_canon_user_t>(SASL_CB_CANON_USER, saslldap_canon_user, &ctx),
          callback_entry<sasl_authorize_t>(SASL_CB_PROXY_POLICY, saslldap_authorize, &ctx),
          callback_entry<sasl_server_userdb_checkpass_t>(SASL_CB_SERVER_USERDB_CHECKPASS,
                                                         saslldap_userdb_checkpass, &ctx),
          callback_entry<sasl_server_userdb_setpass_t>(SASL_CB_SERVER_USERDB_SETPASS, saslldap_userdb_setpass,
                                                       &ctx)};

  const sasl_callback_t own_getopt = callback_entry<sasl_getopt_t>(SASL_CB_GETOPT, saslldap_getopt, &ctx);
  if (!callers.empty()) ctx.first_callers_entry = callers.front();
  for (const sasl_callback_t& entry : callers) {
    if (entry.id == SASL_CB_LIST_END) break;
    const bool replaced = entry.id == SASL_CB_GETOPT && ctx.callers_getopt.id != SASL_CB_GETOPT;
    if (replaced) ctx.callers_getopt = entry;
    list.push_back(replaced ? own_getopt : entry);
  }
  if (ctx.callers_getopt.id != SASL_CB_GETOPT) list.push_back(own_getopt);
  list.push_back(kListEnd);
}

void choose_mechanisms(saslldap_conn_ctx& ctx) {
  const ServicePolicy& service = *ctx.service_policy;
  // The glue answers from the configuration, which the service's policy has read already.
  if (function_of<sasl_getopt_t>(ctx.callers_getopt) == saslglue_getopt) {
    ctx.mech_list =
        (service.configured_mech_list ? *service.configured_mech_list : service.default_mech_list).c_str();
    return;
  }
  const char* configured = nullptr;
  ask_caller(ctx, nullptr, "mech_list", &configured, nullptr);
  if (configured) ctx.configured_mech_list = ctx.policy().usable_among(configured);
  ctx.mech_list =
      configured ? ctx.configured_mech_list.c_str() : ctx.service_policy->default_mech_list.c_str();
}

// So that clients do not send a password that will be refused. The refusal does not depend on this, since a
// daemon may set properties of its own.
int hide_plaintext_until_encrypted(sasl_conn_t* conn) {
  sasl_security_properties_t properties{};
  properties.security_flags = SASL_SEC_NOPLAINTEXT;
  return sasl_setprop(conn, SASL_SEC_PROPS, &properties);
}

int prepare(saslldap_conn_ctx& ctx) {
  if (const int code = sasl_auxprop_request(ctx.conn, ctx.server_ctx.property_names.data())) return code;
  return ctx.policy().forbids_plaintext() ? hide_plaintext_until_encrypted(ctx.conn) : SASL_OK;
}

}  // namespace

saslldap_conn_ctx* context_of(sasl_conn_t* conn) {
  const auto* first = connection_property<sasl_callback_t>(conn, SASL_CALLBACK);
  const bool ours = first && function_of<sasl_canon_user_t>(*first) == saslldap_canon_user;
  return ours ? static_cast<saslldap_conn_ctx*>(first->context) : nullptr;
}

}  // namespace drovane::sasl

using namespace drovane;
using namespace drovane::sasl;

int saslldap_conn_new(saslldap_server_ctx* store, const char* /*ident*/, const char* separators,
                      int check_realm, const char* client_addr, const char* service, const char* server_fqdn,
                      const char* user_realm, const char* iplocalport, const char* ipremoteport,
                      const sasl_callback_t* callbacks, unsigned count, unsigned flags,
                      sasl_conn_t** conn) noexcept {
  DROVANE_ASSERT(store && conn);
  *conn = nullptr;
  std::unique_ptr<saslldap_conn_ctx> ctx(new (std::nothrow) saslldap_conn_ctx{
      *store, or_empty(separators), check_realm != 0, client_addr, store->policies.of(service)});
  if (!ctx) return SASL_NOMEM;
  build_callback_list(*ctx, {callbacks, count});
  choose_mechanisms(*ctx);

  if (const int code = sasl_server_new(service, server_fqdn, user_realm, iplocalport, ipremoteport,
                                       ctx->callbacks.data(), flags, &ctx->conn)) {
    return code;
  }
  if (const int code = prepare(*ctx)) {
    sasl_dispose(&ctx->conn);
    return code;
  }
  *conn = ctx.release()->conn;
  return SASL_OK;
}

void saslldap_conn_free(sasl_conn_t* conn, void (*release)(sasl_callback_t* entry)) noexcept {
  if (!conn) return;
  const std::unique_ptr<saslldap_conn_ctx> ctx(context_of(conn));
  DROVANE_ASSERT(ctx);
  sasl_dispose(&conn);
  if (release) release(&ctx->first_callers_entry);
}
