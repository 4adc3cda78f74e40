#include "auth/user_record.h"

#include <drovane/auth.h>

#include "auth/verifier.h"
#include "base/assertion.h"
#include "domain/user_id.h"
#include "ldap/entry.h"

namespace drovane::auth {
namespace {

static_assert(domain::kUserIdCapacity == AUTH_CANON_SZ);

void wipe_string(char* text) { wipe(text, std::strlen(text)); }

std::vector<Secret> take_values(LDAPMessage* entry, const char* attribute) {
  const ldap::LdapValues values = ldap::values(entry, attribute);
  std::vector<Secret> copies;
  for (char* value : until_null(values.get())) {
    copies.emplace_back(std::string_view(value));
    wipe_string(value);
  }
  return copies;
}

// The directory's data never reaches a daemon as an id that is not the entry's alone.
Outcome<std::string> id_or_refusal(std::optional<std::string> id,
                                   PRLanguageCode language = PR_LANGUAGE_I_DEFAULT) {
  if (!id) return Refusal{VERIFYPASS_NO_UID, language};
  return std::move(*id);
}

Outcome<std::string> internal_id_of(const UserEntry& entry, const char* name, const domain::Domain* known) {
  if (!name || domain::is_default_domain(name, verifier().default_domain.get())) {
    const std::string* uid = domain::chosen_uid(entry.uids, entry.named, known);
    if (!uid) return Refusal{VERIFYPASS_NO_UID};
    return id_or_refusal(domain::bare_user_id(*uid, verifier().bare_id_separators()));
  }
  DROVANE_ASSERT_AS(verifypass_get_dmap(), "sDomainMap");
  domain::Located located;
  if (!known || known->name() != name) {
    located = domain::locate_by_name(nullptr, name);
    if (located.failed()) return domain_failure(located);
    known = located.domain.get();
  }
  const std::string* uid = domain::chosen_uid(entry.uids, entry.named, known);
  if (!uid) return Refusal{VERIFYPASS_NO_UID};
  return id_or_refusal(domain::hosted_user_id(*uid, name, known));
}

UserAttrs new_record(const UserEntry& entry, std::string_view internal_id) {
  UserAttrs record(allocate_zeroed<userattrs>().release());
  record->internal_id = copy_string(internal_id).release();
  record->ldap_dn = copy_string(entry.dn).release();
  return record;
}

// Null-terminated, so that releasing a record needs nothing but the record.
char*** copy_value_lists(const std::vector<std::vector<Secret>>& lists) {
  if (lists.empty()) return nullptr;
  char*** const copies = allocate_zeroed<char**>(lists.size() + 1).release();
  for (size_t i = 0; i < lists.size(); ++i) {
    copies[i] = allocate_zeroed<char*>(lists[i].size() + 1).release();
    char** next = copies[i];
    for (const Secret& value : lists[i]) *next++ = copy_string(value.view()).release();
  }
  return copies;
}

}  // namespace

Outcome<UserEntry> read_user_entry(LDAPMessage* entry, PRLanguageCode language,
                                   std::optional<std::string_view> named) {
  const ldap::LdapString dn = ldap::entry_dn(entry);
  if (!dn) return Refusal{VERIFYPASS_NO_DN, language};

  UserEntry user{dn.get(),
                 domain::uids_of(entry),
                 named ? std::optional<std::string>(*named) : std::nullopt,
                 ldap::first_value(entry, "inetUserStatus"),
                 {}};
  for (const char* attribute : verifier().ldapattrs_returned) {
    user.extra_values.push_back(take_values(entry, attribute));
  }
  return user;
}

Outcome<UserAttrs> make_userattrs(const UserEntry& entry, const char* domain, const domain::Domain* known) {
  Outcome<std::string> internal_id = internal_id_of(entry, domain, known);
  if (!internal_id) return internal_id.refusal();

  UserAttrs record = new_record(entry, *internal_id);
  record->domain = copy_string_or_null(domain).release();
  record->attrvals = copy_value_lists(entry.extra_values);
  return record;
}

Outcome<UserAttrs> make_siteadmin_userattrs(const UserEntry& entry, PRLanguageCode language) {
  const std::string* uid = domain::chosen_uid(entry.uids, entry.named, nullptr);
  if (!uid) return Refusal{VERIFYPASS_NO_UID, language};
  Outcome<std::string> id =
      id_or_refusal(domain::bare_user_id(*uid, verifier().bare_id_separators()), language);
  if (!id) return id.refusal();
  UserAttrs record = new_record(entry, *id);
  record->siteadmin = 1;
  return record;
}

}  // namespace drovane::auth

using namespace drovane;
using namespace drovane::auth;

void userattrs_free(userattrs* attrs) noexcept {
  if (!attrs) return;
  for (char** list : until_null(attrs->attrvals)) {
    for (char* value : until_null(list)) wipe_string(value);
    free_string_array(list);
  }
  std::free(attrs->attrvals);
  std::free(attrs->ldap_dn);
  std::free(attrs->domain);
  std::free(attrs->internal_id);
  std::free(attrs);
}
