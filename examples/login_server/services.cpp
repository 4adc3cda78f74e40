/*
 * Starts the library from the configuration and holds what the ports share: the directory pool,
 * the SASL handle and the login counter. The order matters: options are read once the
 * configuration is open, and SASL and certificate mapping are given the pool and the dmap from the
 * steps before them. A step that fails throws, which releases the members set so far.
 */
#include "services.h"

#include <drovane/certmap_glue.h>
#include <drovane/counter_setup.h>
#include <drovane/errors.h>
#include <drovane/lock.h>
#include <drovane/log.h>
#include <drovane/prot_ssl.h>
#include <drovane/server_config.h>
#include <drovane/verifypass.h>

#include <stdexcept>

namespace {

constexpr const char* kProcessName = "login_server";
constexpr const char* kServiceFamily = "mail";
constexpr int kCounterSlots = 1;
constexpr int kCounterSlotNameLength = 32;
constexpr int kMaxDirectoryConnections = 64;
constexpr int kBindConnections = 4;

// Turns a nonzero result into an exception: a 5 from prot_ssl_init gives "prot_ssl_init failed
// with code 5".
void require(int result, const std::string& step) {
  if (result != 0) throw std::runtime_error(step + " failed with code " + std::to_string(result));
}

}  // namespace

// The temporary owner lasts to the end of the statement, so the text is copied before it is freed.
std::string option(const char* name) {
  return Owned<char>(config_get_stringcopy(config_getdefaultcache(), name, "")).get();
}

Services::Services() {
  require(configmsg_init_default(), "configmsg_init");
  // These values are copied once, and refresh_configuration() does not renew them; a change needs
  // a restart.
  default_domain_ = option("service.defaultdomain");
  login_separators_ = option("service.loginseparator");
  directory_host_ = option("local.ugldaphost");
  directory_port_ = config_get_int(config_getdefaultcache(), "local.ugldapport", 0);

  // This daemon is the only process of its instance; otherwise only the first to start may do this.
  lock_recover();
  require(config_initlog(kService, kProcessName), "config_initlog");
  open_login_counter();

  verifypass_init(nullptr);
  // The SASL store explains a domain that it cannot look up with these texts; installing them is ours to do.
  require(dmap_InitializePRErrorTable(), "dmap_InitializePRErrorTable");
  connect_to_user_directory();

  saslglue_handle* sasl = nullptr;
  require(
      saslglue_init(kProcessName, kServiceFamily, /*mode=*/0, /*log=*/nullptr, verifypass_get_dmap(),
                    pool_.get(), kBindConnections, directory_host_.c_str(), directory_port_, false, &sasl),
      "saslglue_init");
  // Ownership starts only after require(), so a failed call leaves sasl_ empty.
  sasl_.reset(sasl);

  require(prot_ssl_init(kService, nullptr), "prot_ssl_init");
  require(certmapglue_init(option("local.serverroot").c_str(), verifypass_get_dmap(), pool_.get(),
                           default_domain(), nullptr),
          "certmapglue_init");
}

void Services::open_login_counter() {
  CounterInstance* slot = nullptr;
  counters_.reset(
      countermsg_create(kService, kCounterSlots, kCounterSlotNameLength, kProcessName, &slot, nullptr));
  // counter_slot_ is declared after counters_ and is therefore closed before it.
  counter_slot_.reset(slot);
  require(counterobject_getcounterinfo(counters_.get(), "logins", &logins_, nullptr, nullptr, nullptr),
          "opening the login counter");
}

void Services::connect_to_user_directory() {
  LdPoolCtx* pool = nullptr;
  // The temporary strings live until the call has returned.
  require(LdPoolCtx_New(option("local.ugldapbinddn").c_str(), option("local.ugldapbindcred").c_str(),
                        directory_host_.c_str(), option("local.ugldapbasedn").c_str(), /*ssl=*/nullptr,
                        directory_port_, /*nInitConn=*/1, kMaxDirectoryConnections, LDPOOL_DEFAULT,
                        LDPOOL_DEFAULT,
                        /*refhops=*/0, LDAP_DEREF_NEVER, LDAP_VERSION3, /*connect_now=*/true, &pool),
          "LdPoolCtx_New");
  pool_.reset(pool);
}

// The log is set up again only after a successful refresh; otherwise it stays as it was.
void Services::refresh_configuration() const {
  if (configmsg_refresh() == 0) config_initlog(kService, kProcessName);
}

void Services::count_login() const { counter_addint(counter_slot_.get(), logins_, 1); }

int Services::logins() const {
  int32_t count = 0;
  int size = sizeof count;
  int type = 0;
  counter_getone(counter_slot_.get(), logins_, &count, &size, &type);
  return count;
}
