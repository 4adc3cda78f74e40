// From a user's entry to the record that daemons receive.
#pragma once

#include <drovane/verifypass.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/refusal.h"
#include "base/handle.h"
#include "base/secret.h"

namespace drovane::auth {

using UserAttrs = Handle<userattrs, userattrs_free>;

// What the policy and the record need of an entry, decoded once so that a cache hit decodes nothing.
struct UserEntry {
  std::string dn;
  std::vector<std::string> uids;     // empty when the entry has none that can be read
  std::optional<std::string> named;  // the uid, or local part of a login, that found the entry
  std::optional<std::string> status;

  // One list for each extra attribute. A daemon may have the password among them.
  std::vector<std::vector<Secret>> extra_values;
};

// `named` is the uid or the local part of the login that found the entry, which picks one of several uids.
Outcome<UserEntry> read_user_entry(LDAPMessage* entry, PRLanguageCode language = PR_LANGUAGE_I_DEFAULT,
                                   std::optional<std::string_view> named = std::nullopt);

// The record of an ordinary user of `domain`, which is null for none. `known` is null or a domain that the
// caller has located already; it saves a look-up when it is that one.
Outcome<UserAttrs> make_userattrs(const UserEntry& entry, const char* domain, const domain::Domain* known);

Outcome<UserAttrs> make_siteadmin_userattrs(const UserEntry& entry, PRLanguageCode language);

}  // namespace drovane::auth
