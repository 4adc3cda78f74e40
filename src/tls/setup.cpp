// Gathers the arguments of qv_MakeSSLModel() from the configuration.

#include <drovane/sslinit.h>

#include <tuple>
#include <vector>

#include "tls/password_file.h"
#include "tls/service_options.h"
#include "tls/warnings.h"

namespace drovane::tls {
namespace {

constexpr const char* kCipherFamilies[] = {"rsa", "fortezza"};
constexpr int kDefaultCacheSize = 256;

std::optional<std::string> family_setting(const char* prefix, const char* family, const char* name) {
  return config::setting(concat(prefix, ".", family, ".", name).c_str());
}

bool is_active(const char* prefix, const char* family) {
  return !equals_ignoring_case(family_setting(prefix, family, "hvsslactivation").value_or("off"), "off");
}

std::optional<std::string> certificate_name(const char* prefix, const char* family,
                                            const WarningSink& warnings) {
  const auto token = family_setting(prefix, family, "hvssltoken");
  const auto nickname = family_setting(prefix, family, "hvsslpersonalityssl");
  if (token && nickname) return token->empty() ? *nickname : concat(*token, ":", *nickname);

  SVRCORE_warn(warnings,
               token ? string_printf("failed to get certificate name for the %s cipher family", family)
                     : string_printf("failed to get token name for the %s cipher family", family));
  return std::nullopt;
}

// One for each active family; none at all when one of them is incomplete.
std::vector<std::string> certificate_names(const char* prefix, const WarningSink& warnings) {
  std::vector<std::string> names;
  for (const char* family : kCipherFamilies) {
    if (!is_active(prefix, family)) continue;
    std::optional<std::string> name = certificate_name(prefix, family, warnings);
    if (!name) return {};
    names.push_back(std::move(*name));
  }
  return names;
}

std::string cipher_list(const char* prefix, const ServiceOptions& options) {
  std::string list;
  for (const auto& part :
       {config::setting(concat(prefix, ".hvssl2Ciphers").c_str()), options.text("ssl3.ciphers")}) {
    if (!part || *part == "blank") continue;
    if (!list.empty()) list += ',';
    list += *part;
  }
  return list;
}

}  // namespace
}  // namespace drovane::tls

using namespace drovane;
using namespace drovane::tls;

int qv_SSLInitNoPset(const char* prefix, const char* service, const char* server_root,
                     const char* cache_directory, int cache_size, SVRCOREFilePinObj* pin,
                     SVRCOREWarnFunc warn, void* warn_argument, CERTCertificate** certificates,
                     SECKEYPrivateKey** keys, PRFileDesc** model) noexcept {
  *model = nullptr;
  const ServiceOptions options(service);
  const std::string database = options.database_path();
  const std::vector<std::string> names = certificate_names(prefix, {warn, warn_argument});
  if (names.empty() || equals_ignoring_case(database, "none")) return -1;

  const int ssl2_timeout = config::int_setting(concat(prefix, ".hvsslSessionTimeout").c_str(), 0);
  const int ssl3_timeout = options.number("ssl3.sessiontimeout", 0);
  return qv_MakeSSLModel(server_root, database.c_str(), database.c_str(), pin,
                         cipher_list(prefix, options).c_str(), copy_string_array(names).get(),
                         cache_directory, cache_size, ssl2_timeout, ssl3_timeout, warn, warn_argument,
                         certificates, keys, model, service);
}

// A property set has nothing to add: qv_SSLInitNoPset() sets everything up from the configuration cache.
int sslinit(const char* service, PropertySet* /*pset*/, PRFileDesc** model) noexcept {
  *model = nullptr;
  const ServiceOptions options(service);
  if (!options.is_on("usessl")) return -1;

  PinObject pin =
      make_pin_object(config::setting("local.instancedir", "") + "/config", options.database_password());
  if (!pin) return -1;

  const int result = qv_SSLInitNoPset("encryption", service, config::setting("local.serverroot", "").c_str(),
                                      options.text("cachedir").value_or(".").c_str(),
                                      options.number("cachesize", kDefaultCacheSize), pin.get(), sslinit_warn,
                                      nullptr, nullptr, nullptr, model);
  // Wherever there is a model, NSS may ask for the password until the process ends.
  if (*model) std::ignore = pin.release();
  return result;
}
