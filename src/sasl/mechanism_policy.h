// Gives effect to the options "enable" and "restrict", for which the SASL library itself never asks.
#pragma once

#include <sasl/sasl.h>

#include <string>
#include <string_view>
#include <vector>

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

  bool is_default() const { return !anonymous_ && restrictions_.empty(); }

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

}  // namespace drovane::sasl
