// A connection's auxiliary properties, which carry a user's attributes to mechanisms, policy and daemon.
#pragma once

#include <sasl/sasl.h>

#include <span>
#include <vector>

#include "sasl/user_lookup.h"

namespace drovane::sasl {

inline constexpr const char* kAuthidDnProperty = "*dn";

// The requested properties of the identities that `kind` names with SASL_CU_AUTHID and SASL_CU_AUTHZID.
class IdentityProperties {
 public:
  IdentityProperties(propctx* context, unsigned kind) : context_(context), kind_(kind) {}

  void erase();

  // Null-terminated: "uid" and what else fill() needs of an entry.
  std::vector<const char*> attributes() const;

  // Returns a SASL code.
  int fill(const usercache_result& user);

 private:
  // Null when the property is not one of these.
  const char* attribute_of(const propval& property) const;

  int fill_one(const char* property, std::string_view attribute, const usercache_result& user);

  propctx* context_;
  unsigned kind_;
};

// Null when the property has not been requested.
const propval* find_property(propctx* context, const char* name);

std::span<const char*> values_of(const propval& property);

// The DN of the authentication identity; null when there is none, or an empty one.
const char* authid_dn(propctx* context);

}  // namespace drovane::sasl
