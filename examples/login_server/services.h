#pragma once

#include <drovane/counter.h>
#include <drovane/ldap_pool.h>
#include <drovane/saslglue.h>

#include <string>

#include "owned.h"

inline constexpr const char* kService = "imap";

// A copy of an option, or "" when it has no value.
std::string option(const char* name);

// The library, started in its order. The constructor throws std::runtime_error when a step fails; what is not
// a member here is released by the library's own exit handlers.
class Services {
 public:
  Services();

  void refresh_configuration() const;

  void count_login() const;
  int logins() const;

  LdPoolCtx* user_directory() const { return pool_.get(); }
  saslglue_handle* sasl() const { return sasl_.get(); }
  const char* default_domain() const { return default_domain_.c_str(); }
  const char* login_separators() const { return login_separators_.c_str(); }

 private:
  void open_login_counter();
  void connect_to_user_directory();

  std::string default_domain_;
  std::string login_separators_;
  std::string directory_host_;
  int directory_port_ = 0;

  Owned<CounterObject, counterobject_close> counters_;
  Owned<CounterInstance, counterinstance_close> counter_slot_;
  CounterDef* logins_ = nullptr;
  Owned<LdPoolCtx, LdPoolCtx_Delete> pool_;
  Owned<saslglue_handle, saslglue_free> sasl_;
};
