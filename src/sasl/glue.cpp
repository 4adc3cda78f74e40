/*
 * Joins the SASL library to the daemon's configuration, log and LDAP store. The first
 * saslglue_init() installs process-wide callbacks with a null context, and saslglue_conn_new()
 * gives a connection its own list, whose context holds the handle and the service. When the
 * library asks for an option or logs a message, that context decides whose settings, log and kept
 * strings are used.
 */
#include <drovane/saslglue.h>

#include <array>
#include <mutex>
#include <set>
#include <tuple>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/immortal.h"
#include "base/text.h"
#include "sasl/callbacks.h"
#include "sasl/options.h"

struct saslglue_handle {
  LogSettings* log;
  drovane::Handle<saslldap_server_ctx, saslldap_free> store;
};

namespace drovane::sasl {
namespace {

// The library may hold on to any value it has been given, so each distinct one is kept.
class OptionValues {
 public:
  // Nodes of a std::set never move, so the returned string stays valid as long as this object
  // does, and an equal value yields the one already held. The lock matters above all for the
  // instance used without a connection, which threads may share.
  const std::string& keep(std::string value) {
    const std::lock_guard lock(mutex_);
    return *values_.insert(std::move(value)).first;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> values_;
};

struct saslglue_conn_ctx {
  // The handle, `ident` and `service` are borrowed and read again in callbacks, so they must last
  // as long as the connection.
  const saslglue_handle& handle;
  const char* ident;
  const char* service;
  OptionValues option_values{};
};

// Written only during start-up.
int inited = 0;
bool started_with_store = false;
LogSettings* saslglue_global_logctx = nullptr;

// The library's traces may hold passwords, and have no level here.
std::optional<int> log_level_of(int sasl_level) {
  switch (sasl_level) {
    case SASL_LOG_ERR: return HVLOG_ERROR;
    case SASL_LOG_FAIL: return HVLOG_NOTICE;
    case SASL_LOG_WARN: return HVLOG_WARNING;
    case SASL_LOG_NOTE: return HVLOG_INFORMATION;
    case SASL_LOG_DEBUG: return HVLOG_DEBUG;
    default: return std::nullopt;
  }
}

int saslglue_log(void* context, int sasl_level, const char* message) noexcept {
  const auto* ctx = static_cast<saslglue_conn_ctx*>(context);
  if (const std::optional<int> level = log_level_of(sasl_level)) {
    // With the ident "conn7" a message "no user" is logged as "SASL conn7 no user", and without a
    // context as "SASL no user".
    hvlog(ctx ? ctx->handle.log : saslglue_global_logctx, HVLOG_ACCOUNT | *level, "SASL %s%s%s",
          ctx ? or_empty(ctx->ident) : "", ctx ? " " : "", printable(or_empty(message)).c_str());
  }
  return SASL_OK;
}

std::array<sasl_callback_t, 3> glue_callbacks(saslglue_conn_ctx* ctx) {
  return {callback_entry<sasl_getopt_t>(SASL_CB_GETOPT, saslglue_getopt, ctx),
          callback_entry<sasl_log_t>(SASL_CB_LOG, saslglue_log, ctx), kListEnd};
}

// Both entries of a connection's list carry the same context, so only one of them may be passed
// here.
void saslglue_conn_ctx_free(sasl_callback_t* entry) noexcept {
  delete static_cast<saslglue_conn_ctx*>(entry->context);
}

}  // namespace

int saslglue_getopt(void* context, const char* plugin, const char* option, const char** value,
                    unsigned* length) noexcept {
  auto* ctx = static_cast<saslglue_conn_ctx*>(context);
  std::optional<std::string> found = read_option(ctx ? ctx->service : nullptr, plugin, option);
  // The size is read before the string is moved from. An option that is not set gives a null value
  // and length 0, but still SASL_OK.
  store_result(length, found ? static_cast<unsigned>(found->size()) : 0);
  OptionValues& kept = ctx ? ctx->option_values : immortal<OptionValues>();
  *value = found ? kept.keep(std::move(*found)).c_str() : nullptr;
  return SASL_OK;
}

}  // namespace drovane::sasl

using namespace drovane;
using namespace drovane::sasl;

int saslglue_init_onetime(const char* appname, int /*mode*/, LogSettings* log) noexcept {
  DROVANE_ASSERT(inited == 0);
  // Counts attempts, so a start that failed below must not be repeated either.
  ++inited;
  saslglue_global_logctx = log;

  // Static, because the library goes on using this list after the call.
  static const std::array global_callbacks = glue_callbacks(nullptr);
  // Has to precede both init calls, so that the library does not mix its default mutexes with
  // these.
  sasl_set_mutex(sasl_mutex_alloc, sasl_mutex_lock, sasl_mutex_unlock, sasl_mutex_free);
  if (const int code = sasl_client_init(global_callbacks.data())) return code;
  return sasl_server_init(global_callbacks.data(), appname);
}

int saslglue_init(const char* appname, const char* family, int mode, LogSettings* log, DomainMap* map,
                  LdPoolCtx* pool, unsigned bind_slots, const char* auth_host, int auth_port, int auth_usessl,
                  saslglue_handle** handle) noexcept {
  DROVANE_ASSERT(handle);
  *handle = nullptr;
  // Later calls only add a store: their `appname` goes unused, and their `log` serves the new
  // handle alone.
  if (!started_with_store) {
    if (const int code = saslglue_init_onetime(appname, mode, log)) return code;
    started_with_store = true;
  }

  saslldap_server_ctx* store = nullptr;
  const int code = saslldap_init(family, map, pool, bind_slots, auth_host, auth_port, auth_usessl, &store);
  if (code != SASL_OK) return code;
  // A local object owns the store first. If the allocation below fails, nothing is moved out of
  // it, and its destructor frees the store.
  saslglue_handle made{log, {store, {}}};
  *handle = new (std::nothrow) saslglue_handle(std::move(made));
  return *handle ? SASL_OK : SASL_NOMEM;
}

// Connections made from the handle must be gone by now, as their contexts refer to it.
void saslglue_free(saslglue_handle* handle) noexcept { delete handle; }

int saslglue_conn_new(saslglue_handle* handle, const char* ident, const char* separators, int check_realm,
                      const char* client_addr, const char* service, const char* server_fqdn,
                      const char* user_realm, const char* iplocalport, const char* ipremoteport,
                      unsigned flags, sasl_conn_t** conn) noexcept {
  DROVANE_ASSERT(handle);
  std::unique_ptr<saslglue_conn_ctx> ctx(new (std::nothrow) saslglue_conn_ctx{*handle, ident, service});
  if (!ctx) return SASL_NOMEM;
  const std::array callbacks = glue_callbacks(ctx.get());
  const int code = saslldap_conn_new(handle->store.get(), ident, separators, check_realm, client_addr,
                                     service, server_fqdn, user_realm, iplocalport, ipremoteport,
                                     callbacks.data(), callbacks.size(), flags, conn);
  // After a failure the unique_ptr keeps the context and deletes it on return.
  if (code == SASL_OK) std::ignore = ctx.release();  // the connection's from now on
  return code;
}

void saslglue_conn_free(sasl_conn_t* conn) noexcept { saslldap_conn_free(conn, saslglue_conn_ctx_free); }

// What is remembered for `dn` is dropped even if `old_password` matches none of it; the result
// only tells whether it did.
int saslglue_uncachepass(saslglue_handle* handle, const char* dn, const char* old_password) noexcept {
  DROVANE_ASSERT(handle);
  return saslldap_uncachepass(handle->store.get(), dn, old_password);
}
