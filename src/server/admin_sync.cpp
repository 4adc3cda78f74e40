#include "server/admin_sync.h"

#include <drovane/config_directory.h>
#include <drovane/log.h>

#include "base/secret.h"
#include "config/handles.h"
#include "config/settings.h"
#include "config/write_driver.h"

namespace drovane::server {
namespace {

// The options whose values differ from those of the default cache.
class Changes {
 public:
  const KvList* list() const { return list_.get(); }

  // An option that is no longer reported gets an entry without values, and so stays in use.
  void compare(const char* option, const char* reported) {
    const std::optional<std::string> present = config::setting(option);
    if (is_null_or_empty(reported)) {
      if (present) add(option, nullptr);
    } else if (present != reported) {
      add(option, reported);
    }
  }

  void compare_port(const char* option, int reported) {
    if (config::int_setting(option, 0) != reported) add(option, std::to_string(reported).c_str());
  }

 private:
  void add(const char* option, const char* value) {
    kvAddListEntry(list_.get(), kvCreateEntry(option, value));
  }

  config::KvListHandle list_{kvCreateList(nullptr)};
};

bool compare_configuration_directory(const char* server_root, Changes& changes) {
  char* host = nullptr;
  char* base_dn = nullptr;
  int port = 0;
  if (configmsg_getldapinfo(server_root, &host, &port, &base_dn) != 0) return false;
  changes.compare("local.ldaphost", CString(host).get());
  changes.compare_port("local.ldapport", port);
  changes.compare("local.ldapbasedn", CString(base_dn).get());
  return true;
}

void compare_user_directory(const char* server_root, Changes& changes) {
  char* host = nullptr;
  char* base_dn = nullptr;
  char* bind_dn = nullptr;
  char* credential = nullptr;
  int port = 0;
  if (configmsg_getugldapinfo(server_root, &host, &port, &base_dn, &bind_dn, &credential) != 0) {
    hvlog(nullptr, HVLOG_WARNING,
          "func=_configmsg_updateldapinfo; error=cannot get user directory URL and bind info. Will use "
          "previously saved values");
    return;
  }
  changes.compare("local.ugldaphost", CString(host).get());
  changes.compare("local.ugldapbasedn", CString(base_dn).get());
  changes.compare_port("local.ugldapport", port);
  changes.compare("local.ugldapbinddn", CString(bind_dn).get());
  changes.compare("local.ugldapbindcred", Secret(CString(credential)).c_str());
}

void write_to_file(const char* path, const KvList* changes) {
  const config::WriteDriverHandle driver(config_writedriver_fileinit(path));
  char* error = nullptr;
  if (!driver) {
    hvlog(nullptr, HVLOG_WARNING,
          "func=_configmsg_updateldapinfo; error=cannot sync local configfile with information Admin Server. "
          "Failed to open config file; file=%s",
          path);
  } else if (driver->setMultiAttr(driver.get(), changes, &error) != 0) {
    hvlog(nullptr, HVLOG_WARNING,
          "func=_configmsg_updateldapinfo; error=cannot sync local configfile with information Admin Server: "
          "%s",
          error);
  }
}

}  // namespace

void _configmsg_updateldapinfo(ConfigCache* cache, const char* path) {
  const std::optional<std::string> server_root = config::setting("local.serverroot");
  Changes changes;
  if (!server_root || !compare_configuration_directory(server_root->c_str(), changes)) return;
  if (!config::switch_setting("local.ugldapuselocal", false)) {
    compare_user_directory(server_root->c_str(), changes);
  }

  const auto entries = config::entries_of(changes.list());
  if (entries.empty()) return;
  write_to_file(path, changes.list());
  for (const KvEntry* entry : entries) config_set_values(cache, entry->key, entry->values, 0, 0);
}

}  // namespace drovane::server
