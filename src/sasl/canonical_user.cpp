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
  const int code = ctx.policy.admit(mechanism, strength ? *strength : 0);
  if (code == SASL_OK) return code;
  return ctx.fail(code, kDenial, string_printf("Mechanism %s is not allowed on this connection", mechanism));
}

int write_name(const std::string& name, std::span<char> out, unsigned* out_length) {
  if (name.size() >= out.size()) return SASL_BUFOVER;
  std::array<char, AUTH_CANON_SZ> buffer;
  if (!auth_canonifyid(name.c_str(), buffer.data())) return SASL_NOUSER;

  const std::string_view canonical = buffer.data();
  if (!copy_to_buffer(canonical, out)) return SASL_BUFOVER;
  *out_length = static_cast<unsigned>(canonical.size());
  return SASL_OK;
}

}  // namespace

// `identity` may lie in `out`, so the name is written last.
int saslldap_canon_user(sasl_conn_t* conn, void* context, const char* identity, unsigned length,
                        unsigned flags, const char* user_realm, char* out, unsigned capacity,
                        unsigned* out_length) noexcept {
  auto& ctx = *static_cast<saslldap_conn_ctx*>(context);
  const bool is_authid = flags & SASL_CU_AUTHID;
  IdentityProperties properties(sasl_auxprop_getctx(conn), flags);

  // Whatever is there describes somebody whom an earlier attempt named.
  properties.erase();
  if (is_authid) ctx.authid.reset();
  if (const int refusal = std::exchange(ctx.refusal, SASL_OK)) return refusal;
  if (const int code = admit_mechanism(ctx)) return code;

  const std::string_view name(identity, length);
  if (is_anonymous_login(conn, name)) return write_name(std::string(name), {out, capacity}, out_length);

  std::shared_ptr<const usercache_result> user;
  if (const int code = saslldap_lookup_cache(ctx, {name, user_realm, properties.attributes().data()}, user)) {
    return code;
  }
  if (const int code = write_name(user->name, {out, capacity}, out_length)) return code;
  if (const int code = properties.fill(*user)) return code;
  if (is_authid) ctx.authid = std::move(user);
  return SASL_OK;
}

}  // namespace drovane::sasl
