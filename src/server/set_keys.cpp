// Persisting options of the server configuration.
#include <drovane/log.h>
#include <drovane/server_config.h>
#include <drovane/server_services.h>

#include "config/handles.h"
#include "config/server_entry.h"
#include "config/write_driver.h"

namespace drovane::server {
namespace {

// Hands the driver the whole list in one call. A non-zero result is logged with the driver's
// message and passed on unchanged to the caller of configmsg_setkeys.
int write_list(ConfigWriteDriver& driver, const KvList* list) {
  char* error = nullptr;
  const int result = driver.setMultiAttr(&driver, list, &error);
  if (result != 0) hvlog(nullptr, HVLOG_ERROR, "func=configmsg_setkeys; %s", error);
  return result;
}

int write_to_file(const KvList* list) {
  const config::WriteDriverHandle driver(config_writedriver_fileinit(mainconfig.path));
  return driver ? write_list(*driver, list) : CONFIGMSG_SETKEY_ERR_NO_FILE;
}

// Two failures are told apart: the configuration does not say where the directory is, or the
// driver for it could not be made.
int write_to_directory(const KvList* list) {
  const config::PsetParamHandle param(configmsg_getpsetparam(mainconfig.cache));
  if (!param) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=configmsg_setkeys; error=either local.ldaphost or local.ldapsiedn is not specified in "
          "configuration, cannot find server's configuration in LDAP");
    return CONFIGMSG_SETKEY_ERR_NO_DIRECTORY;
  }
  // Declared after param, so the driver is destroyed before the parameters it was made from.
  const config::WriteDriverHandle driver(config_writedriver_psetinit2(param.get()));
  return driver ? write_list(*driver, list) : CONFIGMSG_SETKEY_ERR_OPEN;
}

}  // namespace
}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

// The prefix match is case-sensitive, and a null name counts as empty, which gives 0.
int configmsg_islocaloption(const char* name) noexcept {
  const std::string_view option = or_empty(name);
  return option.starts_with("local.") || option.starts_with("sasl.");
}

// A local option goes to the file even when to_file is 0. For example, local.ldaphost is needed to
// find the directory in the first place.
int configmsg_setkey(const char* name, const char* value, int to_file) noexcept {
  const config::KvListHandle list(kvCreateList(kvCreateEntry(name, value)));
  return configmsg_setkeys(list.get(), to_file || configmsg_islocaloption(name));
}

// The names are not examined and the list is not split, so a caller with local options must set
// to_file itself.
int configmsg_setkeys(const KvList* list, int to_file) noexcept {
  return to_file ? write_to_file(list) : write_to_directory(list);
}
