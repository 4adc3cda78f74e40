/*
 * Finds the directory entry behind a login name and forms the user's name from it, answering from
 * the shared cache when it can. saslldap_lookup_cache is the entry point; on a miss,
 * search_directories tries the hosted domains and, only if they know no such user, the site
 * administrators. The entry's attributes are then copied into the result, its name is formed from
 * its uid, and for hosted users the ownership of that name is checked. Only a result that passes
 * all of this is cached, so failures are searched again.
 */
#include "sasl/user_lookup.h"

#include <drovane/administrators.h>
#include <drovane/auth.h>

#include <array>

#include <system_error>

#include "auth/filter_template.h"
#include "auth/id_owner.h"
#include "auth/site_admin_search.h"
#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"
#include "domain/user_id.h"
#include "ldap/dn.h"
#include "ldap/entry.h"
#include "pool/search.h"
#include "sasl/connection.h"

namespace drovane::sasl {
namespace {

// Separates a directory that cannot be reached or is too busy, where a later attempt may succeed,
// from other errors. Neither code is SASL_NOUSER, so a directory error mapped here does not send
// search_directories on to the administrators.
int sasl_code_of(int directory_code) {
  switch (directory_code) {
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
    case DROVANE_LDAP_SERVER_DOWN:
    case DROVANE_LDAP_TIMEOUT:
    case DROVANE_LDAP_CONNECT_ERROR: return SASL_UNAVAIL;
    default: return SASL_FAIL;
  }
}

// No two queries give the same key, since none of these texts holds a NUL. The key holds no secret, so it is
// kept whole: a digest would cost more than the rest of a remembered look-up.
// Made in place for each look-up, so that a remembered one allocates nothing; valid until the thread's next.
const std::string& cache_key(const UserQuery& query, std::string_view separators) {
  // Clearing a string normally keeps its capacity, which is what spares later look-ups on this
  // thread the allocation.
  thread_local std::string kept;
  std::string& key = kept;
  key.clear();
  const auto add = [&key](std::string_view text) {
    // The NUL after each text keeps the boundaries: without it, "ab" followed by "c" would give
    // the same key as "a" followed by "bc".
    key += text;
    key += '\0';
  };
  // A list that the store keeps has a key of its own; the first byte tells the two kinds apart.
  key += query.attributes_key.empty() ? 'n' : 'k';
  // Realm and separators belong in the key because split_login uses both: the same identity can
  // lead to another user when either differs.
  add(query.identity);
  add(query.user_realm);
  add(separators);
  if (!query.attributes_key.empty()) {
    add(query.attributes_key);
  } else {
    for (const char* attribute : until_null(query.attributes)) add(attribute);
  }
  return key;
}

// local_part points into the query's identity, so a Login must not outlive that text; domain is a
// copy of its own.
struct Login {
  std::string_view local_part;
  std::string domain;
};

Login split_login(const UserQuery& query, std::string_view separators) {
  const size_t separator = query.identity.find_last_of(concat('@', separators));
  if (separator == std::string_view::npos) return {query.identity, query.user_realm};
  return {query.identity.substr(0, separator), std::string(query.identity.substr(separator + 1))};
}

std::string login_filter(const saslldap_conn_ctx& ctx, const Login& login, const domain::Domain& domain) {
  // Falling back to the default filter would lift whatever restriction the domain's holds.
  const domain::Domain::Lookup found = domain.attribute("inetDomainSearchFilter");
  // The empty text makes search_one_user fail with a filter error instead of searching.
  if (found.unreadable) return {};
  const char* filter_template = found.first();
  if (!filter_template) filter_template = auth::defaultLoginFilter;
  auth::SearchFilter filter = auth::make_searchfilter(filter_template, login.local_part, login.domain);
  // Only recorded for the administrator: the search still goes ahead with the text that was made.
  if (filter.dropped_conversion) {
    record_error(ctx.conn, kFault, string_printf("Invalid search filter: %s", filter_template));
  }
  return std::move(filter.text);
}

// Succeeds only when exactly one entry matches, so callers may take the first entry of the result
// without counting.
int search_one_user(const saslldap_conn_ctx& ctx, const char* base, const char* filter,
                    const char* const* attributes, ldap::LdapResult& result) {
  // An empty filter would match every entry.
  const int code =
      *filter ? pool::search(ctx.server_ctx.pool, base, LDAP_SCOPE_SUBTREE, filter, attributes, result)
              : DROVANE_LDAP_FILTER_ERROR;
  if (code != LDAP_SUCCESS) {
    // A missing search base means that the user cannot exist there, so it counts as an unknown
    // user and not as a failure of the directory.
    return ctx.fail(
        code == LDAP_NO_SUCH_OBJECT ? SASL_NOUSER : sasl_code_of(code), kFault,
        string_printf("ldap search failed for %s under %s: %s", filter, base, ldap::error_text(code)));
  }
  switch (ldap::count_entries(result.get())) {
    case 0: return ctx.fail(SASL_NOUSER, kMiss, string_printf("No match for %s under %s", filter, base));
    case 1: return SASL_OK;
    default:
      // Ambiguity is a failure and not SASL_NOUSER; otherwise the search would go on to the site
      // administrators with a name that hosted users already hold.
      return ctx.fail(SASL_FAIL, kMiss, string_printf("Multiple matches for %s under %s", filter, base));
  }
}

int saslldap_lookup_user(const saslldap_conn_ctx& ctx, const UserQuery& query, ldap::LdapResult& result) {
  const Login login = split_login(query, ctx.separators);
  const domain::Located located = domain::locate_by_name(ctx.server_ctx.map, login.domain);
  if (!located.domain) {
    // Only a domain that the map does not know gives SASL_NOUSER, which lets a site
    // administrator's name be tried next. Other errors stop the look-up.
    return ctx.fail(located.code == DMAP_ENOENT ? SASL_NOUSER : sasl_code_of(located.code), kMiss,
                    string_printf("Cannot get namespace for domain %s: %s", login.domain.c_str(),
                                  domainMap_err2string(located.code)));
  }
  // The base DN and the filter may be temporaries; they last until the end of this full
  // expression, and so through the search.
  return search_one_user(ctx, located.domain->base_dn().c_str(),
                         login_filter(ctx, login, *located.domain).c_str(), query.attributes, result);
}

int report_failed_search(const saslldap_conn_ctx& ctx, const auth::SiteAdminSearch& search,
                         const char* login) {
  if (search.step == auth::SiteAdminSearch::Step::kOpen) {
    // errno is read first, before config::setting or the formatting below can change it.
    const std::string reason = std::generic_category().message(errno);
    return ctx.fail(SASL_UNAVAIL, kFault,
                    string_printf("ldap_init(%s) failed: %s", config::setting("local.ldaphost", "").c_str(),
                                  reason.c_str()));
  }
  const char* reason = ldap::error_text(search.code);
  if (search.step == auth::SiteAdminSearch::Step::kBind) {
    return ctx.fail(SASL_UNAVAIL, kFault,
                    string_printf("ldap bind(%s) failed: %s", search.bind_dn.c_str(), reason));
  }
  return ctx.fail(SASL_UNAVAIL, kMiss,
                  string_printf("Search for site admin user %s failed: %s", login, reason));
}

// Expects the search for hosted users to have ended in SASL_NOUSER. The plain SASL_NOUSER returns
// here record no text, which leaves in place what that search reported.
int saslldap_lookup_siteadmin(saslldap_conn_ctx& ctx, const UserQuery& query, ldap::LdapResult& result) {
  const std::string login(query.identity);
  if (!login_is_siteadmin(login.c_str())) return SASL_NOUSER;
  // Drops the connection of an earlier look-up, so that one administrator's connection is not left
  // in the context when this search fails.
  ctx.siteadmin_connection.close();

  auth::SiteAdminSearch search = auth::search_site_admin(login, query.attributes);
  if (search.code != LDAP_SUCCESS) return report_failed_search(ctx, search, login.c_str());
  const int count = ldap::count_entries(search.result.get());
  if (count == 0) return SASL_NOUSER;
  if (count > 1) {
    return ctx.fail(SASL_FAIL, kMiss,
                    string_printf("Multiple matches for %s (site admin)", search.filter.c_str()));
  }
  if (!ldap::entry_dn(ldap::first_entry(search.result.get()))) {
    return ctx.fail(SASL_FAIL, kFault,
                    string_printf("ldap_get_entry failed for %s (site admin)", login.c_str()));
  }
  // Handed over only after all the checks, together with the result; on the failures above the
  // connection ends with the local search object.
  ctx.siteadmin_connection = std::move(search.connection);
  result = std::move(search.result);
  return SASL_OK;
}

// The domain is the one that holds the entry, whichever the login named; of several uids, the one it named.
int form_name(const saslldap_conn_ctx& ctx, LDAPMessage* entry, std::string_view named,
              usercache_result& user) {
  const std::vector<std::string> uids = domain::uids_of(entry);
  std::optional<std::string> name;
  if (user.is_siteadmin) {
    // Administrators belong to no hosted domain, so the uid is chosen without one and the name is
    // formed bare.
    const std::string* uid = domain::chosen_uid(uids, named, nullptr);
    if (uid) name = domain::bare_user_id(*uid, domain::bare_id_separators(true, ctx.separators));
  } else if (!uids.empty()) {
    // Uses the DN of the entry found, not the login's domain, so that a login through another
    // domain name still gives the same user name.
    const domain::Located located = domain::locate_by_dn(ctx.server_ctx.map, user.dn);
    if (!located.domain) {
      return ctx.fail(
          located.failed() ? SASL_UNAVAIL : SASL_FAIL, kFault,
          string_printf("Cannot get domain for %s: %s", user.dn.c_str(), domainMap_err2string(located.code)));
    }
    const std::string* uid = domain::chosen_uid(uids, named, located.domain.get());
    if (uid) name = domain::hosted_user_id(*uid, located.domain->name(), located.domain.get());
  }
  // Covers both an entry without a uid and one from whose uid no name could be formed.
  if (!name) {
    return ctx.fail(SASL_UNAVAIL, kFault,
                    string_printf("Cannot get value of uid attribute for %s", user.dn.c_str()));
  }
  user.name = std::move(*name);
  std::array<char, AUTH_CANON_SZ> canonical;
  // When the name cannot be put in canonical form, canonical stays unset and the look-up still
  // succeeds.
  if (auth_canonifyid(user.name.c_str(), canonical.data())) user.canonical.emplace(canonical.data());
  return SASL_OK;
}

// Another identity may have found the entry, such as "dan+plus.net@plus.net" that of the name "dan@plus.net";
// the name itself must not lead to somebody else.
int check_name_owner(const saslldap_conn_ctx& ctx, const Login& login, const usercache_result& user) {
  const size_t at_sign = user.name.rfind('@');
  const std::string_view local_part = std::string_view(user.name).substr(0, at_sign);
  const std::string_view domain = std::string_view(user.name).substr(at_sign + 1);
  // The login already was the name, and the search by it found this single entry, so a second
  // search would tell nothing new.
  if (equals_ignoring_case(local_part, login.local_part) && equals_ignoring_case(domain, login.domain)) {
    return SASL_OK;
  }
  const auth::LoginSearch search{nullptr, nullptr, auth::defaultLoginFilter};
  const std::optional<auth::Refusal> refusal =
      auth::check_id_owner(ctx.server_ctx.map, ctx.server_ctx.pool, search, user.name, user.dn);
  // No refusal means that the name leads back to this DN.
  if (!refusal) return SASL_OK;
  if (refusal->code == VERIFYPASS_NO_UID) {
    return ctx.fail(SASL_UNAVAIL, kFault,
                    string_printf("Cannot get value of uid attribute for %s", user.dn.c_str()));
  }
  // Refusal codes come from more than one source, so only those that are LDAP results are
  // translated; the rest become SASL_FAIL.
  return ctx.fail(refusal->is_ldap_result() ? sasl_code_of(refusal->code) : SASL_FAIL, kFault,
                  string_printf("Cannot tell whose name %s is: %s", user.name.c_str(), refusal->text()));
}

std::vector<Secret> take_values(LDAPMessage* entry, const char* attribute) {
  const ldap::LdapBinaryValues values = ldap::binary_values(entry, attribute);
  std::vector<Secret> copies;
  for (const berval* value : until_null(values.get())) {
    // The length is given explicitly, so a value with a NUL inside arrives whole and check_user
    // can detect and refuse it.
    copies.emplace_back(std::string_view(value->bv_val, value->bv_len));
    // The values may include passwords, so the library's buffer is overwritten once the Secret
    // holds its copy.
    wipe(value->bv_val, value->bv_len);
  }
  return copies;
}

// Fills `user` step by step and may leave it half filled on failure; the caller then discards it.
int search_directories(saslldap_conn_ctx& ctx, const UserQuery& query, usercache_result& user) {
  ldap::LdapResult result;
  int code = saslldap_lookup_user(ctx, query, result);
  // Set before the administrator search has confirmed it, which is harmless because a failure
  // there returns at once.
  user.is_siteadmin = code == SASL_NOUSER;
  if (user.is_siteadmin) code = saslldap_lookup_siteadmin(ctx, query, result);
  if (code != SASL_OK) return code;

  LDAPMessage* entry = ldap::first_entry(result.get());
  user.dn = or_empty(ldap::entry_dn(entry).get());
  // A DN that cannot be normalised is kept as it was given, so the field is still usable for
  // comparing.
  user.normalized_dn = ldap::normalize_dn(user.dn).value_or(user.dn);
  for (const char* attribute : until_null(query.attributes)) {
    std::vector<Secret> values = take_values(entry, attribute);
    // Attributes without values are left out, and values_of_authid reports a missing one as an
    // empty span.
    if (!values.empty()) user.attributes.push_back({attribute, std::move(values)});
  }
  const Login login = split_login(query, ctx.separators);
  // An administrator is matched by the whole identity as typed, a hosted user by the part before
  // the separator, since the domain comes from the entry.
  code = form_name(ctx, entry, user.is_siteadmin ? query.identity : login.local_part, user);
  if (code != SASL_OK) return code;
  return user.is_siteadmin ? SASL_OK : check_name_owner(ctx, login, user);
}

}  // namespace

int saslldap_lookup_cache(saslldap_conn_ctx& ctx, const UserQuery& query,
                          std::shared_ptr<const usercache_result>& user) {
  DROVANE_ASSERT_AS(query.user_realm, "domain");
  // Must precede cache_key, whose keys are unambiguous only while the texts hold no NUL.
  if (query.identity.find('\0') != std::string_view::npos) return SASL_NOUSER;

  user = ctx.server_ctx.users.find(cache_key(query, ctx.separators));
  // An administrator who has been taken off the list must not log in on what the cache remembers.
  if (user && user->is_siteadmin && !login_is_siteadmin(std::string(query.identity).c_str())) {
    // Removed and not merely passed over, so that the stale entry is gone even if the new search
    // below fails.
    ctx.server_ctx.users.remove(cache_key(query, ctx.separators));
    user.reset();
  }
  if (user) return SASL_OK;

  // The search may look up other names on this thread.
  const std::string key = cache_key(query, ctx.separators);
  auto found = std::make_shared<usercache_result>();
  // Each failure leaves before the cache is touched, so a user who is added or corrected in the
  // directory is found at the next attempt.
  if (const int code = search_directories(ctx, query, *found)) return code;
  user = std::move(found);
  // From here on the result is shared with other threads through a pointer to const, so it must be
  // complete by now.
  ctx.server_ctx.users.add(key, user);
  return SASL_OK;
}

}  // namespace drovane::sasl
