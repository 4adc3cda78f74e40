// The administration server's "directories.conf"; docs/file-formats.md describes it.
#include <drovane/platform/admin.h>

#include <drovane/log.h>

#include <map>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/secret.h"
#include "base/text.h"
#include "ldap/connection.h"
#include "ldap/url.h"
#include "platform/files.h"

using namespace drovane;

struct AdmldapInfo {
 public:
  bool parse(std::string_view text) {
    for (const std::string_view raw_line : split(text, '\n')) {
      const std::string_view line = trim(raw_line);
      if (line.empty() || line.starts_with('#')) continue;
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      settings_[std::string(trim(line.substr(0, colon)))] = Secret(trim(line.substr(colon + 1)));
    }
    return true;
  }

  // Null for one that is missing or empty.
  const char* setting(const char* name) const {
    const auto found = settings_.find(name);
    return found == settings_.end() || found->second.empty() ? nullptr : found->second.c_str();
  }

 private:
  std::map<std::string, Secret> settings_;
};

namespace {

// A host and a port are all that a caller gets, and it would use them without TLS.
drovane::ldap::LdapUrl configuration_url(const AdmldapInfo* info, const char* caller) {
  const char* text = info ? info->setting("configuration-url") : nullptr;
  drovane::ldap::LdapUrl url = drovane::ldap::parse_url(text);
  if (!url || drovane::ldap::is_plain_ldap(*url)) return url;
  hvlog(nullptr, HVLOG_WARNING, "func=%s; error=unsupported URL scheme; url=%s", caller,
        printable(text).c_str());
  return nullptr;
}

char* copy_setting(const AdmldapInfo* info, const char* name) {
  return copy_string_or_null(info ? info->setting(name) : nullptr).release();
}

char* copy_unless_empty(const char* text) {
  return is_null_or_empty(text) ? nullptr : copy_string(text).release();
}

}  // namespace

void ADMUTIL_InitSimple(const char*, const char*) noexcept { drovane::ldap::initialize_client_library(); }

AdmldapInfo* admldapBuildInfo(const char* directory, int* error) noexcept {
  DROVANE_ASSERT(directory);
  std::optional<std::string> text = read_whole_file(concat(directory, "/directories.conf"));
  store_result(error, ADMLDAP_ERR_READ);
  if (!text) return nullptr;

  auto info = std::make_unique<AdmldapInfo>();
  std::string& contents = *text;
  const bool parsed = info->parse(contents);
  wipe(contents.data(), contents.size());
  store_result(error, parsed ? 0 : ADMLDAP_ERR_SYNTAX);
  return parsed ? info.release() : nullptr;
}

void destroyAdmldap(AdmldapInfo* info) noexcept { delete info; }

char* admldapGetHost(const AdmldapInfo* info) noexcept {
  const auto url = configuration_url(info, __func__);
  return url ? copy_unless_empty(url->lud_host) : nullptr;
}

int admldapGetPort(const AdmldapInfo* info) noexcept {
  const auto url = configuration_url(info, __func__);
  return url ? url->lud_port : 0;
}

char* admldapGetBaseDN(const AdmldapInfo* info) noexcept {
  const auto url = configuration_url(info, __func__);
  return url ? copy_unless_empty(url->lud_dn) : nullptr;
}

void admldapGetAdmGrpUserDirectory(const AdmldapInfo* info, char** url, char** bind_dn, char** credential,
                                   char** reserved, int* error) noexcept {
  DROVANE_ASSERT(url && bind_dn && credential);
  *url = copy_setting(info, "user-url");
  *bind_dn = copy_setting(info, "user-bind-dn");
  *credential = copy_setting(info, "user-bind-password");
  store_result(reserved, nullptr);
  store_result(error, info ? 0 : ADMLDAP_ERR_ARGUMENT);
}
