// Gives effect to the options "enable" and "restrict", for which the SASL library itself never asks.
#pragma once

#include <sasl/sasl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/settings_version.h"

namespace drovane::sasl {

// Whether `identity` is the one that the mechanism ANONYMOUS gives all its clients, on a connection using it.
bool is_anonymous_login(sasl_conn_t* conn, std::string_view identity);

// The server mechanisms that the library has loaded, the strongest first, with blanks between them.
std::string installed_mechanisms();

// Which mechanisms one connection may use.
class MechanismPolicy {
 public:
  // That of a service without any options.
  MechanismPolicy() = default;
  explicit MechanismPolicy(const char* service);

  // Those of the blank-separated `mechanisms` that some connection of the service could use.
  std::string usable_among(std::string_view mechanisms) const;

  // Whether both mechanisms that send the password itself need an encrypted connection.
  bool forbids_plaintext() const;

  // SASL_OK, SASL_ENCRYPT or SASL_NOMECH.
  int admit(std::string_view mechanism, sasl_ssf_t external_strength) const;

 private:
  struct Restriction {
    std::string mechanism;
    int strength;
  };

  int strength_needed(std::string_view mechanism) const;

  bool anonymous_ = false;
  std::vector<Restriction> restrictions_;
};

// What the connections of one service may use.
struct ServicePolicy {
  MechanismPolicy policy;
  std::string default_mech_list;                    // those of the installed mechanisms that it leaves
  std::optional<std::string> configured_mech_list;  // those that it leaves of the configured list, if any
};

// Each service's policy, made again only once the configuration has changed: every connection needs one, and
// making it reads several options.
class ServicePolicies {
 public:
  explicit ServicePolicies(std::string installed) : installed_(std::move(installed)) {}

  // `service` is null for none.
  std::shared_ptr<const ServicePolicy> of(const char* service);

 private:
  // Services are the daemon's few names, but nothing else bounds them.
  static constexpr size_t kMostServices = 64;

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  struct Kept {
    config::SettingsVersion version;
    std::shared_ptr<const ServicePolicy> policy;
  };

  const std::string installed_;
  std::mutex mutex_;
  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept_;
};

}  // namespace drovane::sasl
