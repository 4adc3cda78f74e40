#pragma once

#include <drovane/saslglue.h>

#include <memory>
#include <stdexcept>

#include "support/user_directory.h"

namespace drovane::test {

struct SaslPeer {
  const char* address = "10.1.2.3";
  bool check_realm = false;
  const char* separators = nullptr;
  sasl_ssf_t tls_strength = 0;
};

using SaslConnection = std::unique_ptr<sasl_conn_t, decltype(&saslglue_conn_free)>;

// The SASL side of a daemon that serves "imap" to the users of a directory.
class SaslSite {
 public:
  explicit SaslSite(const UserDirectory& directory, Options options = {}, int domain_cache_seconds = 900)
      : instance(directory.options(std::move(options))),
        pool_(directory.make_pool()),
        map_(make_map(domain_cache_seconds), domainMap_end) {
    constexpr unsigned kBindSlots = 2;
    if (saslglue_init("test", "mail", 0, nullptr, map_.get(), pool_.get(), kBindSlots, Slapd::kHost,
                      directory.port(), false, &glue) != SASL_OK) {
      throw std::runtime_error("cannot start SASL");
    }
  }
  ~SaslSite() { saslglue_free(glue); }

  SaslConnection connect(const SaslPeer& peer = {}) const {
    sasl_conn_t* conn = nullptr;
    if (saslglue_conn_new(glue, "ident", peer.separators, peer.check_realm, peer.address, "imap", "localhost",
                          UserDirectory::kDefaultDomain, nullptr, nullptr, 0, &conn) != SASL_OK) {
      throw std::runtime_error("cannot make a SASL connection");
    }
    if (peer.tls_strength > 0) sasl_setprop(conn, SASL_SSF_EXTERNAL, &peer.tls_strength);
    return {conn, saslglue_conn_free};
  }

  Instance instance;
  saslglue_handle* glue = nullptr;

 private:
  DomainMap* make_map(int cache_seconds) const {
    DmapParameters* parameters = dmap_initialize_parameters();
    parameters->pool = pool_.get();
    parameters->root = UserDirectory::kSuffix;
    parameters->refresh_timeout = cache_seconds;
    return dmap_initialize_domain_map(parameters, nullptr);
  }

  UserDirectory::Pool pool_;
  std::unique_ptr<DomainMap, decltype(&domainMap_end)> map_;
};

inline std::string plain_message(const std::string& login, const std::string& password,
                                 const std::string& acting_as = "") {
  return acting_as + '\0' + login + '\0' + password;
}

// One whole PLAIN exchange, without a socket; the result is the SASL library's.
inline int plain_login(sasl_conn_t* conn, const std::string& message) {
  const char* challenge = nullptr;
  unsigned length = 0;
  return sasl_server_start(conn, "PLAIN", message.data(), static_cast<unsigned>(message.size()), &challenge,
                           &length);
}

}  // namespace drovane::test
