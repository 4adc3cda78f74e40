// The server configuration's variants of the calls in <drovane/instance.h> and <drovane/log.h>.
#include <drovane/server_services.h>

#include "base/assertion.h"
#include "config/pid_file.h"
#include "log/service_options.h"
#include "server/main_config.h"

using namespace drovane::config;
using drovane::server::owner_at_startup;

// The write, read and remove calls each derive the path from instance_pid_file(name), so they meet
// at the same file only when given the same name.
int configmsg_writepidfile(const char* name, const char* extra_line) noexcept {
  return write_pid_file(instance_pid_file(name), extra_line,
                        {.separator = '\n', .owner = owner_at_startup()});
}

int configmsg_readpidfile(const char* name, unsigned* pid) noexcept {
  DROVANE_ASSERT(pid);
  unsigned long found = 0;
  const int result = read_pid_file(instance_pid_file(name), found);
  // The caller's pid is assigned only on success; after a failure it keeps its earlier value.
  if (result == 0) *pid = static_cast<unsigned>(found);
  return result;
}

int configmsg_removepidfile(const char* name) noexcept { return remove_pid_file(instance_pid_file(name)); }

// Without an owner from startup this returns -1 and leaves the file alone.
int configmsg_fixfilemode(const char* path, int fd) noexcept {
  const auto owner = owner_at_startup();
  return owner ? change_owner(*owner, path, fd) : -1;
}

int configmsg_checkservice(const char* service) noexcept { return config_checkservice(service); }

// Goes straight to service_options with two switches of its own, whereas configmsg_checkservice
// and configmsg_initlog forward their arguments unchanged to the config_ calls.
LogOption* configmsg_getlogconfig(const char* service, const char* process_name) noexcept {
  return drovane::log::service_options(service, process_name, {.names_last = true, .options_optional = true});
}

int configmsg_initlog(const char* service, const char* process_name) noexcept {
  return config_initlog(service, process_name);
}
