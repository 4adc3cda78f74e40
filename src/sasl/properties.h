// A connection's auxiliary properties, which carry a user's attributes to mechanisms, policy and daemon.
#pragma once

#include <sasl/sasl.h>

#include <memory>
#include <mutex>
#include <span>
#include <string>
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

// The attribute lists of canonicalisations, kept for the store: every connection requests the same
// properties, and making a list compares all their names with each other.
class AttributeLists {
 public:
  struct List {
    unsigned kind;
    std::vector<std::string> requested;  // the names of the properties that it was made for
    std::vector<std::string> names;
    std::vector<const char*> attributes;  // `names`, null-terminated
    std::string key;                      // stands for it in the keys of the user cache
  };

  // Each list of an authentication identity also holds `authid_attributes`.
  explicit AttributeLists(std::vector<std::string> authid_attributes)
      : authid_attributes_(std::move(authid_attributes)) {}

  std::shared_ptr<const List> of(propctx* context, unsigned kind);

 private:
  static constexpr size_t kMostLists = 16;

  const std::vector<std::string> authid_attributes_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const List>> lists_;
  uint64_t made_ = 0;
};

// Null when the property has not been requested.
const propval* find_property(propctx* context, const char* name);

// The DN of the authentication identity; null when there is none, or an empty one.
const char* authid_dn(propctx* context);

}  // namespace drovane::sasl
