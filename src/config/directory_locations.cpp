// Where the administration server's settings say that the directories are.
#include <drovane/config_directory.h>
#include <drovane/log.h>

#include "admin/handles.h"
#include "base/c_memory.h"
#include "base/secret.h"
#include "base/text.h"
#include "ldap/url.h"

namespace drovane::config {
namespace {

admin::AdmldapHandle open_settings(const char* server_root) {
  if (!server_root) return nullptr;
  return admin::AdmldapHandle(admldapBuildInfo(concat(server_root, "/admin-serv/config").c_str(), nullptr));
}

struct UserDirectory {
  CString url;
  CString bind_dn;
  Secret credential;
};

std::optional<UserDirectory> query_user_directory(const AdmldapInfo* settings) {
  char* url = nullptr;
  char* bind_dn = nullptr;
  char* credential = nullptr;
  int error = 0;
  admldapGetAdmGrpUserDirectory(settings, &url, &bind_dn, &credential, nullptr, &error);
  UserDirectory directory{CString(url), CString(bind_dn), Secret(CString(credential))};
  return error == 0 ? std::optional(std::move(directory)) : std::nullopt;
}

void store_copy(char** destination, const char* text) {
  if (destination) *destination = is_null_or_empty(text) ? nullptr : copy_string(text).release();
}

}  // namespace
}  // namespace drovane::config

using namespace drovane;
using namespace drovane::config;

int configmsg_getldapinfo(const char* server_root, char** host, int* port, char** base_dn) noexcept {
  for (char** output : {host, base_dn}) store_result(output, nullptr);
  store_result(port, 0);

  const admin::AdmldapHandle settings = open_settings(server_root);
  if (!settings) return CONFIGMSG_INFO_ERR_SETTINGS;
  // Each getter would report a URL that it refuses.
  const CString found_host(admldapGetHost(settings.get()));
  if (!found_host) return CONFIGMSG_INFO_ERR_SETTINGS;
  const CString found_base_dn(admldapGetBaseDN(settings.get()));
  if (!found_base_dn) return CONFIGMSG_INFO_ERR_SETTINGS;

  store_copy(host, found_host.get());
  store_result(port, admldapGetPort(settings.get()));
  store_copy(base_dn, found_base_dn.get());
  return 0;
}

int configmsg_getugldapinfo(const char* server_root, char** host, int* port, char** base_dn, char** bind_dn,
                            char** bind_credential) noexcept {
  for (char** output : {host, base_dn, bind_dn, bind_credential}) store_result(output, nullptr);
  store_result(port, 0);

  const admin::AdmldapHandle settings = open_settings(server_root);
  if (!settings) return CONFIGMSG_INFO_ERR_SETTINGS;
  const std::optional<UserDirectory> directory = query_user_directory(settings.get());
  if (!directory) return CONFIGMSG_INFO_ERR_QUERY;
  const auto url = drovane::ldap::parse_url(directory->url.get());
  if (!url) return CONFIGMSG_INFO_ERR_URL;
  // The callers get a host and a port, and would send the bind credential over them without TLS.
  if (!drovane::ldap::is_plain_ldap(*url)) {
    hvlog(nullptr, HVLOG_WARNING, "func=%s; error=unsupported URL scheme; url=%s", __func__,
          printable(directory->url.get()).c_str());
    return CONFIGMSG_INFO_ERR_URL;
  }
  if (is_null_or_empty(url->lud_host) || is_null_or_empty(url->lud_dn)) return CONFIGMSG_INFO_ERR_INCOMPLETE;

  store_copy(host, url->lud_host);
  store_result(port, url->lud_port);
  store_copy(base_dn, url->lud_dn);
  store_copy(bind_dn, directory->bind_dn.get());
  store_copy(bind_credential, directory->credential.c_str());
  return 0;
}
