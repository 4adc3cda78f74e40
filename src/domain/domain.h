// Hosted domains for the library's own use: nothing is copied, and nothing has to be released.
#pragma once

#include <drovane/domain_map.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/c_memory.h"
#include "ldap/entry.h"

namespace drovane::domain {

// What the directory said about one domain. It never changes, so threads share it.
class Domain {
 public:
  // A domain is built from its entry before it is shared.
  void add_attribute(std::string_view name, std::span<const berval> values);
  void set_names(std::string name, std::string base_dn) {
    name_ = std::move(name);
    base_dn_ = std::move(base_dn);
  }

  // In lower case.
  const std::string& name() const { return name_; }
  const std::string& base_dn() const { return base_dn_; }

  // Null when there is none, and for an unreadable attribute. The attribute is matched in any letter case and
  // without a leading "*".
  char** values(std::string_view attribute) const;
  const char* first_value(std::string_view attribute) const;

  // A value of the attribute that holds a NUL, which no C string can carry whole; null when there is none. A
  // policy must not take such an attribute for an absent one.
  const std::string* unreadable_value(std::string_view attribute) const;

  // The character between the local part and the domain in this domain's uids.
  std::optional<char> uid_separator() const;

  // What values() and unreadable_value() give, found once.
  struct Lookup {
    char** values = nullptr;
    const std::string* unreadable = nullptr;

    const char* first() const { return values ? values[0] : nullptr; }
  };
  Lookup attribute(std::string_view attribute) const;

 private:
  struct Attribute {
    CStringArray values;                    // null when unreadable
    std::optional<std::string> unreadable;  // the first value with a NUL
  };

  // Names are matched in any letter case without a copy, since every login asks several.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct SameName {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  const Attribute* find(std::string_view attribute) const;

  std::string name_;
  std::string base_dn_;
  std::unordered_map<std::string, Attribute, NameHash, SameName> attributes_;
};

// A domain with the code 0, or null with one of the codes of <drovane/domain_map.h>.
struct Located {
  std::shared_ptr<const Domain> domain;
  int code = 0;

  // There may be a domain although none was located, so going on without one would skip its policy and give
  // its users other people's ids.
  bool failed() const { return code != 0 && code != DMAP_ENOENT && code != DMAP_NO_ANSWER; }

  // Null when there is no domain, or no such value.
  const char* first_value(std::string_view attribute) const {
    return domain ? domain->first_value(attribute) : nullptr;
  }
  std::optional<char> uid_separator() const { return domain ? domain->uid_separator() : std::nullopt; }
};

// A null map stands for the process's.
Located locate_by_name(DomainMap* map, std::string_view name);
Located locate_by_dn(DomainMap* map, std::string_view dn);

// For start-up, before any thread asks.
void set_process_map(DomainMap* map);

}  // namespace drovane::domain
