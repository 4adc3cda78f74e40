#include <drovane/domain_map.h>
#include <drovane/log.h>
#include <drovane/verifypass.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "auth/cache_settings.h"
#include "auth/verifier.h"
#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"

char** ldapattrs_nopass = nullptr;

namespace drovane::auth {
namespace {

constexpr int kStartupFailureStatus = 2;
constexpr int kDefaultMaxPool = 1024;
constexpr int kDefaultMapMinutes = 15;
constexpr int kSecondsPerMinute = 60;

// The password comes first, so that the rest is the list without it.
constexpr const char* kFixedAttributes[] = {"userpassword",          "uid",
                                            "inetUserStatus",        "mailUserStatus",
                                            "inetSubscriberStatus",  "mailAllowedServiceAccess",
                                            "hvmsgDisallowAccess",   "mailAccessDomain",
                                            "inetAuthorizedServices"};

enum class InitError {
  kNone = 0,
  kNoPool = -1,
  kNoSchemaVersion = 1001,
  kNoSchema1Suffix = 1002,
  kNoSchema2Suffix = 1003,
  kUnknownSchemaVersion = 1004,
};

CString string_option(const char* name, const char* fallback_name = nullptr) {
  ConfigCache* cache = config_getdefaultcache();
  CString value(config_get_stringcopy(cache, name, nullptr));
  if (!value && fallback_name) value.reset(config_get_stringcopy(cache, fallback_name, nullptr));
  return value;
}

int int_option(const char* name, const char* fallback_name, int fallback) {
  return config::int_setting(name, config::int_setting(fallback_name, fallback));
}

CString verifypass_host() { return string_option("local.authldaphost", "local.ugldaphost"); }
int verifypass_port() { return int_option("local.authldapport", "local.ugldapport", 0); }

ldap::Connection open_bind_connection() {
  return ldap::Connection::open(verifypass_host().get(), verifypass_port());
}

[[noreturn]] void fail_startup(const char* problem, const char* detail, const char* line_end = "\n") {
  std::fprintf(stderr, "Fatal error: %s: %s%s", problem, detail, line_end);
  hvlog(nullptr, HVLOG_CRITICAL, "%s: %s", problem, detail);
  std::exit(kStartupFailureStatus);
}

void exit_on(InitError verifypass_init_error) {
  constexpr const char* kVersions = "local.schemaversion=1 or 2";
  switch (verifypass_init_error) {
    case InitError::kNone: return;
    case InitError::kNoSchemaVersion: fail_startup("Missing directory schema version", kVersions);
    case InitError::kNoSchema1Suffix: fail_startup("Missing directory suffix for schema I", "service.dcroot");
    case InitError::kNoSchema2Suffix:
      fail_startup("Missing directory suffix for schema II", "service.schema2root");
    case InitError::kUnknownSchemaVersion: fail_startup("Unknown directory schema version", kVersions, "");
    case InitError::kNoPool:
      hvlog(nullptr, HVLOG_CRITICAL, "Cannot initialize default LDAP pool: %s",
            ldap::error_text(static_cast<int>(verifypass_init_error)));
      std::exit(kStartupFailureStatus);
  }
}

void refuse_ssl() {
  if (config::switch_setting("local.authldapusessl", config::switch_setting("local.ugldapusessl", false))) {
    fail_startup("SSL to the verification directory is not supported",
                 "local.authldapusessl or local.ugldapusessl");
  }
}

void install_error_texts() {
  et_install_language_plugin(config::instance_directory(),
                             config::setting("local.supportedlanguages", "en").c_str());
  ldap_InitializePRErrorTable();
  vpwd_InitializePRErrorTable();
}

void verifypass_free() noexcept {
  verifier().ldauth->close_all();
  verifier().gpdc->close();
}

void read_settings(Verifier& state, bool virtualDomainSwitch) {
  state.default_basedn = string_option("local.authldapbasedn", "local.ugldapbasedn");
  state.default_domain = string_option("service.defaultdomain");
  state.dcroot = string_option("service.dcroot");
  state.loginseparator = virtualDomainSwitch ? config::setting("service.loginseparator", "") : "";
  state.plaintextloginpause = config::int_setting("service.plaintextloginpause", 0);
}

int new_pool(Verifier& state, bool connect_now) {
  const CString bind_dn = string_option("local.authldapbinddn", "local.ugldapbinddn");
  const Secret credential(string_option("local.authldapbindcred", "local.ugldapbindcred"));
  const int initial = std::max(int_option("local.authldappoolsize", "local.ugldappoolsize", 1), 0);
  const int maximum =
      std::max(int_option("local.authldapmaxpool", "local.ugldapmaxpool", kDefaultMaxPool), 1);
  return LdPoolCtx_New(bind_dn.get(), credential.c_str(), verifypass_host().get(), state.default_basedn.get(),
                       nullptr, verifypass_port(), initial, maximum, LDPOOL_DEFAULT, LDPOOL_DEFAULT,
                       LDPOOL_DEFAULT, LDAP_DEREF_ALWAYS, LDAP_VERSION3, connect_now,
                       &state.verifypass_ldpool);
}

InitError make_pool(Verifier& state) {
  if (state.verifypass_ldpool) return InitError::kNone;
  const int code = new_pool(state, /*connect_now=*/true);
  if (code == LDAP_SUCCESS) return InitError::kNone;
  hvlog(nullptr, HVLOG_WARNING, "HTTP service cannot initialize LDAP pool: %s", ldap::error_text(code));
  // A daemon that goes on regardless needs a pool all the same, which fails until the directory answers.
  new_pool(state, /*connect_now=*/false);
  return InitError::kNoPool;
}

InitError make_domain_map(const Verifier& state) {
  const int version = config::int_setting("local.schemaversion", 0);
  if (version == 0) return InitError::kNoSchemaVersion;
  if (version != DMAP_SCHEMA_1 && version != DMAP_SCHEMA_2) return InitError::kUnknownSchemaVersion;
  const CString root = string_option(version == DMAP_SCHEMA_1 ? "service.dcroot" : "service.schema2root");
  if (!root) return version == DMAP_SCHEMA_1 ? InitError::kNoSchema1Suffix : InitError::kNoSchema2Suffix;

  const CString host = verifypass_host();
  const CString bind_dn = string_option("local.authldapbinddn", "local.enduseradmindn");
  const Secret credential(string_option("local.authldapbindcred", "local.enduseradmincred"));
  const int minutes = config::int_setting("local.dmaptimeout", kDefaultMapMinutes);

  DmapParameters* parameters = dmap_initialize_parameters();
  *parameters = {.schema_version = version,
                 .refresh_timeout = std::clamp(minutes, 0, INT_MAX / kSecondsPerMinute) * kSecondsPerMinute,
                 .pool = state.verifypass_ldpool,
                 .port = verifypass_port(),
                 .host = host.get(),
                 .bind_dn = bind_dn.get(),
                 .bind_credential = credential.c_str(),
                 .root = root.get()};
  domain::set_process_map(dmap_initialize_domain_map(parameters, nullptr));
  if (!verifypass_get_dmap()) hvlog(nullptr, HVLOG_WARNING, "Cannot make a domain map under %s", root.get());
  return InitError::kNone;
}

void build_attribute_lists(Verifier& state, const char* const* extra_attributes) {
  std::vector<const char*>& names = state.ldapattrs_pass;
  names.assign(std::begin(kFixedAttributes), std::end(kFixedAttributes));
  state.ldapattrs_returned = until_null(extra_attributes);
  for (const char* extra : state.ldapattrs_returned) {
    const auto is_extra = [extra](const char* name) { return equals_ignoring_case(name, extra); };
    if (std::none_of(names.begin() + 1, names.end(), is_extra)) names.push_back(extra);
  }
  DROVANE_ASSERT_AS(names.size() <= std::size(kFixedAttributes) + VERIFYPASS_MAX_EXTRA_ATTRIBUTES, "0");
  names.push_back(nullptr);
  ldapattrs_nopass = const_cast<char**>(&names[1]);
}

InitError start(const char* const* extra_attributes, int connections, int cache_size, int cache_lifetime) {
  Verifier& state = verifier();
  DROVANE_ASSERT_AS(!state.started(), "!ldapattrs_pass[0]");
  DROVANE_ASSERT(connections >= 1);
  refuse_ssl();
  install_error_texts();

  state.ldauth.emplace(static_cast<size_t>(std::min<int>(connections, VERIFYPASS_MAX_CONNECTIONS)),
                       open_bind_connection);
  state.gpdc.emplace(cache_size, cache_lifetime);
  std::atexit(verifypass_free);

  const bool virtualDomainSwitch = config::switch_setting("service.virtualdomain.support", false);
  read_settings(state, virtualDomainSwitch);
  const InitError pool_error = make_pool(state);
  state.ldauth->open_all();

  const InitError map_error = virtualDomainSwitch ? make_domain_map(state) : InitError::kNone;
  if (map_error != InitError::kNone) return map_error;
  build_attribute_lists(state, extra_attributes);
  return pool_error;
}

}  // namespace
}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

void verifypass_init(const char* const* extra_attributes) noexcept {
  exit_on(start(extra_attributes, VERIFYPASS_MAX_CONNECTIONS, configured_cache_size(),
                configured_cache_seconds()));
}

void verifypass_init_withoption(const char* const* extra_attributes, int connections, int cache_size,
                                int cache_lifetime) noexcept {
  start(extra_attributes, connections, cache_size, cache_lifetime);
}

void verifypass_get_ldapattrs_nopass(char*** attributes) noexcept {
  DROVANE_ASSERT(attributes);
  *attributes = ldapattrs_nopass;
}
