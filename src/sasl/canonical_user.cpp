#include <drovane/auth.h>

#include <array>
#include <utility>

#include "base/text.h"
#include "sasl/connection.h"
#include "sasl/properties.h"

namespace drovane::sasl {
namespace {

int admit_mechanism(const saslldap_conn_ctx& ctx) {
  const char* mechanism = connection_property<char>(ctx.conn, SASL_MECHNAME);
  if (!mechanism) return SASL_OK;  // sasl_checkpass() has none
  const auto* strength = connection_property<sasl_ssf_t>(ctx.conn, SASL_SSF_EXTERNAL);
  const int code = ctx.policy().admit(mechanism, strength ? *strength : 0);
  if (code == SASL_OK) return code;
  return ctx.fail(code, kDenial, string_printf("Mechanism %s is not allowed on this connection", mechanism));
}

int write_canonical(std::string_view name, std::optional<std::string_view> canonical, std::span<char> out,
                    unsigned* out_length) {
  if (name.size() >= out.size()) return SASL_BUFOVER;
  if (!canonical) return SASL_NOUSER;
  if (!copy_to_buffer(*canonical, out)) return SASL_BUFOVER;
  *out_length = static_cast<unsigned>(canonical->size());
  return SASL_OK;
}

int write_name(const std::string& name, std::span<char> out, unsigned* out_length) {
  std::array<char, AUTH_CANON_SZ> buffer;
  const bool valid = auth_canonifyid(name.c_str(), buffer.data()) != nullptr;
  return write_canonical(name, valid ? std::optional<std::string_view>(buffer.data()) : std::nullopt, out,
                         out_length);
}

// `identity` may lie in `out`, so the name is written after the look-up.
int canonicalize(saslldap_conn_ctx& ctx, std::string_view identity, unsigned flags, const char* user_realm,
                 std::span<char> out, unsigned* out_length) {
  if (const int code = admit_mechanism(ctx)) return code;
  if (is_anonymous_login(ctx.conn, identity)) return write_name(std::string(identity), out, out_length);

  propctx* const context = sasl_auxprop_getctx(ctx.conn);
  IdentityProperties properties(context, flags);
  const std::shared_ptr<const AttributeLists::List> list = ctx.server_ctx.attribute_lists.of(context, flags);
  std::shared_ptr<const usercache_result> user;
  if (const int code =
          saslldap_lookup_cache(ctx, {identity, user_realm, list->attributes.data(), list->key}, user)) {
    return code;
  }
  // The user cache keeps the name canonical already.
  const std::optional<std::string_view> canonical =
      user->canonical ? std::optional<std::string_view>(*user->canonical) : std::nullopt;
  if (const int code = write_canonical(user->name, canonical, out, out_length)) return code;
  if (const int code = properties.fill(*user)) return code;
  if (flags & SASL_CU_AUTHID) ctx.authid = std::move(user);
  return SASL_OK;
}

// The connection keeps a mechanism's name after its exchange, but only mechanisms set this flag.
bool is_called_by_login(sasl_conn_t* conn, unsigned flags) {
  return (flags & SASL_CU_EXTERNALLY_VERIFIED) &&
         std::string_view(or_empty(connection_property<char>(conn, SASL_MECHNAME))) == "LOGIN";
}

}  // namespace

int saslldap_canon_user(sasl_conn_t* conn, void* context, const char* identity, unsigned length,
                        unsigned flags, const char* user_realm, char* out, unsigned capacity,
                        unsigned* out_length) noexcept {
  auto& ctx = *static_cast<saslldap_conn_ctx*>(context);

  // Whatever is there describes somebody whom an earlier attempt named.
  IdentityProperties(sasl_auxprop_getctx(conn), flags).erase();
  if (flags & SASL_CU_AUTHID) ctx.authid.reset();
  if (const int refusal = std::exchange(ctx.refusal, SASL_OK)) return refusal;

  const int code = canonicalize(ctx, {identity, length}, flags, user_realm, {out, capacity}, out_length);
  if (code == SASL_OK || !is_called_by_login(conn, flags)) return code;

  // That plug-in leaks its copy of the password when this call fails, so the password check fails in its
  // place.
  ctx.refusal = code;
  copy_to_buffer("", {out, capacity});
  *out_length = 0;
  return SASL_OK;
}

}  // namespace drovane::sasl
