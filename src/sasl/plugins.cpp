#include "sasl/plugins.h"

#include <sasl/sasl.h>
#include <sasl/saslplug.h>

#include <cstring>

#include "sasl/callbacks.h"

namespace drovane::sasl {
namespace {

// The built-in plug-in would append the realm to a site administrator's name, which makes it a user's.
int keep_name(void* /*plugin*/, sasl_server_params_t* /*params*/, const char* name, unsigned length,
              unsigned /*flags*/, char* out, unsigned capacity, unsigned* out_length) noexcept {
  if (length >= capacity) return SASL_BUFOVER;
  std::memmove(out, name, length);
  out[length] = '\0';
  *out_length = length;
  return SASL_OK;
}

// Connections that select no plug-in ask all of them, and this one knows nothing of their users.
int succeed_for_store(const sasl_server_params_t* params) {
  return params && context_of(params->utils->conn) ? SASL_OK : SASL_NOUSER;
}

// The canonicalisation has filled the properties, but mechanisms use them only once a plug-in has succeeded.
int look_up_nothing(void* /*plugin*/, sasl_server_params_t* params, unsigned /*flags*/, const char* /*user*/,
                    unsigned /*length*/) noexcept {
  return succeed_for_store(params);
}

// sasl_setpass() fails unless mechanisms can store what they derive from the password.
int store_nothing(void* /*plugin*/, sasl_server_params_t* params, propctx* /*properties*/,
                  const char* /*user*/, unsigned /*length*/) noexcept {
  return !params || context_of(params->utils->conn) ? SASL_OK : SASL_CONSTRAINT_VIOLAT;
}

int init_canonuser(const sasl_utils_t* /*utils*/, int max_version, int* version, sasl_canonuser_plug_t** out,
                   const char* /*name*/) noexcept {
  if (max_version < SASL_CANONUSER_PLUG_VERSION) return SASL_BADVERS;
  static sasl_canonuser_plug_t plugin{};
  plugin.name = const_cast<char*>(kPluginName);
  plugin.canon_user_server = keep_name;
  *version = SASL_CANONUSER_PLUG_VERSION;
  *out = &plugin;
  return SASL_OK;
}

int init_auxprop(const sasl_utils_t* /*utils*/, int max_version, int* version, sasl_auxprop_plug_t** out,
                 const char* /*name*/) noexcept {
  if (max_version < SASL_AUXPROP_PLUG_VERSION) return SASL_BADVERS;
  static sasl_auxprop_plug_t plugin{};
  plugin.name = const_cast<char*>(kPluginName);
  plugin.auxprop_lookup = look_up_nothing;
  plugin.auxprop_store = store_nothing;
  *version = SASL_AUXPROP_PLUG_VERSION;
  *out = &plugin;
  return SASL_OK;
}

int add_plugins() {
  if (const int code = sasl_canonuser_add_plugin(kPluginName, init_canonuser)) return code;
  return sasl_auxprop_add_plugin(kPluginName, init_auxprop);
}

}  // namespace

int register_plugins() {
  static const int code = add_plugins();
  return code;
}

}  // namespace drovane::sasl
