#include <array>

#include "auth/site_admin_search.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "ldap/dn.h"
#include "pool/search.h"
#include "sasl/connection.h"
#include "sasl/properties.h"

namespace drovane::sasl {
namespace {

// A directory may take one with a NUL for a shorter one, and an empty one for an anonymous bind.
bool is_usable(std::string_view password) {
  return !password.empty() && password.find('\0') == std::string_view::npos;
}

// The two directories may hold the same DN, with different passwords. The DN enters as a hash, so that the
// key of a password of up to 45 bytes takes one block of MD5; the DN kept beside the key tells apart two DNs
// of the same hash.
Md5Digest password_key(bool is_siteadmin, std::string_view dn, std::string_view password) {
  const uint64_t dn_hash = std::hash<std::string_view>()(dn);
  std::array<char, 2 + sizeof dn_hash> prefix = {is_siteadmin ? 'a' : 'u', '\0'};
  std::memcpy(&prefix[2], &dn_hash, sizeof dn_hash);
  return Md5().update({prefix.data(), prefix.size()}).update(password).finish();
}

int bind_user(saslldap_server_ctx& store, const char* dn, std::string_view password) {
  DROVANE_ASSERT_AS(!store.auth_usessl, "ctx->server_ctx->auth_usessl == 0");
  return store.bind_slots.check_password(dn, password);
}

int bind_siteadmin(saslldap_conn_ctx& ctx, const char* dn, std::string_view password) {
  ldap::Connection connection = std::move(ctx.siteadmin_connection);
  if (!connection) connection = auth::open_config_directory();
  return connection ? connection.check_password(dn, password) : LDAP_OPERATIONS_ERROR;
}

int check_password(saslldap_conn_ctx& ctx, const char* dn, std::string_view password) {
  if (!is_usable(password)) return SASL_BADAUTH;
  if (!dn || !ctx.authid) return ctx.fail_without_entry();

  saslldap_server_ctx& store = ctx.server_ctx;
  const Md5Digest key = password_key(ctx.authid->is_siteadmin, dn, password);
  if (const auto held = store.good_passwords.find(key); held && held->dn == dn) return SASL_OK;

  const int code =
      ctx.authid->is_siteadmin ? bind_siteadmin(ctx, dn, password) : bind_user(store, dn, password);
  if (code == LDAP_INVALID_CREDENTIALS) return SASL_BADAUTH;
  if (code != LDAP_SUCCESS) {
    return ctx.fail(SASL_UNAVAIL, kFault,
                    string_printf("ldap bind (%s) failed: %s", dn, ldap::error_text(code)));
  }
  store.good_passwords.add(
      key, std::make_shared<const GoodPassword>(GoodPassword{dn, ldap::normalize_dn(dn).value_or(dn), key}));
  return SASL_OK;
}

// An administrator who sets another user's password must not lose their own.
int check_names_authid(saslldap_conn_ctx& ctx, std::string_view user) {
  if (user == ctx.authid->name) return SASL_OK;
  constexpr const char* kUid[] = {"uid", nullptr};
  const UserQuery query{user, connection_property<char>(ctx.conn, SASL_DEFUSERREALM), kUid};
  std::shared_ptr<const usercache_result> named;
  if (const int code = saslldap_lookup_cache(ctx, query, named)) return code;
  return named->dn == ctx.authid->dn ? SASL_OK : SASL_NOAUTHZ;
}

int replace_password(LdPoolCtx* pool, const char* dn, const Secret& password) {
  std::array<char*, 2> values = {const_cast<char*>(password.c_str()), nullptr};
  LDAPMod change = {LDAP_MOD_REPLACE, const_cast<char*>("userpassword"), {values.data()}};
  std::array<LDAPMod*, 2> changes = {&change, nullptr};
  return pool::modify(pool, dn, changes.data()) == LDAP_SUCCESS ? SASL_OK : SASL_UNAVAIL;
}

// A changed password must count at once in every mechanism, and the old one in none. Whether `old_password`
// was remembered, for the user or for a site administrator of that DN, is the result.
int forget_user(saslldap_server_ctx& store, std::string_view dn, const char* old_password = nullptr) {
  const std::string normalized = ldap::normalize_dn(dn).value_or(std::string(dn));
  store.users.remove_if(
      [&normalized](const usercache_result& user) { return user.normalized_dn == normalized; });
  int result = DIGESTCACHE_ABSENT;
  store.good_passwords.remove_if([&](const GoodPassword& held) {
    if (held.normalized_dn != normalized) return false;
    if (old_password) {
      for (const bool is_siteadmin : {false, true}) {
        if (password_key(is_siteadmin, held.dn, old_password) == held.key) result = 0;
      }
    }
    return true;
  });
  auth::forget_verifications_of(dn);
  return result;
}

}  // namespace

int saslldap_userdb_checkpass(sasl_conn_t* /*conn*/, void* context, const char* /*user*/,
                              const char* password, unsigned length, propctx* properties) noexcept {
  auto& ctx = *static_cast<saslldap_conn_ctx*>(context);
  // After a refusal the library checks the password in its own way, which begins with saslldap_canon_user().
  if (ctx.refusal == SASL_OK) ctx.refusal = check_password(ctx, authid_dn(properties), {password, length});
  return ctx.refusal;
}

// The DN does not come from the properties, because sasl_setpass() has cleared them by now.
int saslldap_userdb_setpass(sasl_conn_t* /*conn*/, void* context, const char* user, const char* password,
                            unsigned length, propctx* /*properties*/, unsigned flags) noexcept {
  DROVANE_ASSERT_AS(!(flags & ~unsigned{SASL_SET_CREATE}), "!(flags & ~SASL_SET_CREATE)");
  auto& ctx = *static_cast<saslldap_conn_ctx*>(context);
  if (!is_usable({password, length})) return SASL_WEAKPASS;
  if (!ctx.authid) return ctx.fail_without_entry();
  if (const int code = check_names_authid(ctx, or_empty(user))) return code;
  const std::string dn = ctx.authid->dn;
  const int code =
      replace_password(ctx.server_ctx.pool, dn.c_str(), Secret(std::string_view(password, length)));
  if (code == SASL_OK) forget_user(ctx.server_ctx, dn);
  return code;
}

}  // namespace drovane::sasl

using namespace drovane;
using namespace drovane::sasl;

int saslldap_uncachepass(saslldap_server_ctx* store, const char* dn, const char* old_password) noexcept {
  DROVANE_ASSERT(store && dn);
  DROVANE_ASSERT_AS(!is_null_or_empty(old_password), "oldpass && *oldpass");
  return forget_user(*store, dn, old_password);
}
