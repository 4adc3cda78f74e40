#pragma once

#include <string>
#include <string_view>

#include "domain/domain.h"

namespace drovane::domain {

// The domains' entries in the directory. Every question is a search.
class DomainTree {
 public:
  DomainTree(LdPoolCtx* pool, int schema_version, std::string root)
      : pool_(pool), schema_version_(schema_version), root_(std::move(root)) {}

  Located find_by_name(std::string_view name) const;

  // The domain whose base DN is `dn` itself.
  Located find_by_base(const std::string& dn) const;

 private:
  Located search(const std::string& base, int scope, const std::string& filter) const;
  Located read_domain(LDAPMessage* entry) const;

  LdPoolCtx* pool_;
  int schema_version_;
  std::string root_;
};

}  // namespace drovane::domain
