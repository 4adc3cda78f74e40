#include "base/assertion.h"
#include "pool/pool.h"
#include "pool/search.h"
#include "pool/url_search.h"

using namespace drovane::pool;
using drovane::ldap::Deadline;
using drovane::ldap::kConnectionSizeLimit;
using drovane::ldap::LdapResult;
using drovane::ldap::modify_request;
using drovane::ldap::Request;
using drovane::ldap::Search;
using drovane::ldap::search_request;

namespace {

LDAPMessage* kept_result(int code, LdapResult& found) {
  return code == LDAP_SUCCESS || code == LDAP_SIZELIMIT_EXCEEDED ? found.release() : nullptr;
}

drovane::ldap::ReferralPolicy own_referrals(const drovane::ldap::Connection& connection) {
  drovane::ldap::ReferralPolicy policy = connection.anonymous_referrals();
  policy.referred_entry_limit = kReferredEntryLimit;
  return policy;
}

// The library's own request, within the pool's time limit.
int run_own(Pool& pool, const Request& request, const timeval& limit, LdapResult& found) {
  const Deadline deadline = Deadline::after(&limit);
  return pool.run(deadline, [&](Lease& lease) {
    return lease.perform(request, own_referrals(lease.connection()), deadline, found);
  });
}

// A daemon's update waits as long as the directory takes, as it always has.
int update(LdPoolCtx* pool, const Request& request) {
  return Pool::of(pool).run({}, [&](Lease& lease) {
    LdapResult ignored;
    return lease.perform(request, {}, ignored);
  });
}

}  // namespace

namespace drovane::pool {

int search(LdPoolCtx* pool, const char* base, int scope, const char* filter, const char* const* attributes,
           LdapResult& result, bool names_only) {
  Pool& own = Pool::of(pool);
  const timeval limit = drovane::ldap::to_timeval(own.own_request_limit());
  const Search search = {.base = base,
                         .scope = scope,
                         .filter = filter,
                         .attributes = attributes,
                         .names_only = names_only,
                         .timeout = &limit};
  LdapResult found;
  const int code = run_own(own, search_request(search), limit, found);
  result.reset(kept_result(code, found));
  return code;
}

int read_own_entry(LdPoolCtx* pool, const char* dn, const char* const* attributes, LdapResult& result) {
  Pool& own = Pool::of(pool);
  const timeval limit = drovane::ldap::to_timeval(own.own_request_limit());
  const Search search = {.base = dn,
                         .scope = LDAP_SCOPE_BASE,
                         .attributes = attributes,
                         .timeout = &limit,
                         .deref = LDAP_DEREF_NEVER};
  const Deadline deadline = Deadline::after(&limit);
  LdapResult found;
  const int code = own.run(deadline, [&](Lease& lease) {
    return lease.perform(search_request(search), {.hop_limit = 0}, deadline, found);
  });
  result.reset(kept_result(code, found));
  return code;
}

int modify(LdPoolCtx* pool, const char* dn, LDAPMod** changes) {
  Pool& own = Pool::of(pool);
  const timeval limit = drovane::ldap::to_timeval(own.own_request_limit());
  LdapResult ignored;
  return run_own(own, modify_request(dn, changes), limit, ignored);
}

}  // namespace drovane::pool

int LdPool_Search_Ext_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                        const char* const* attrs, int attrsonly, LDAPControl** serverctrls,
                        LDAPControl** clientctrls, const timeval* timeout, int sizelimit,
                        LDAPMessage** result) noexcept {
  DROVANE_ASSERT_AS(result, "result != NULL");
  const Search search = {base,        scope,       filter,  attrs,    attrsonly != 0,
                         serverctrls, clientctrls, timeout, sizelimit};
  const Deadline deadline = Deadline::after(timeout);
  LdapResult found;
  const int code = Pool::of(pool).run(
      deadline, [&](Lease& lease) { return lease.perform(search_request(search), deadline, found); });
  *result = kept_result(code, found);
  return code;
}

int LdPool_Search_ST(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                     const char* const* attrs, int attrsonly, const timeval* timeout,
                     LDAPMessage** result) noexcept {
  return LdPool_Search_Ext_S(pool, base, scope, filter, attrs, attrsonly, nullptr, nullptr, timeout,
                             kConnectionSizeLimit, result);
}

int LdPool_Search_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                    const char* const* attrs, int attrsonly, LDAPMessage** result) noexcept {
  return LdPool_Search_ST(pool, base, scope, filter, attrs, attrsonly, Pool::of(pool).timeout_ptr(), result);
}

int LdPool_URL_Search_ST(LdPoolCtx* pool, const char* url, int attrsonly, const timeval* timeout,
                         LDAPMessage** result) noexcept {
  DROVANE_ASSERT_AS(result, "result != NULL");
  *result = nullptr;
  const UrlSearch target(url);
  if (const int code = target.check()) return code;

  const Search search = target.search(attrsonly != 0, timeout);
  const Deadline deadline = Deadline::after(timeout);
  LdapResult found;
  Lease lease;
  const int code = target.run(Pool::of(pool), lease, deadline, [&](Lease& borrowed) {
    return borrowed.perform(search_request(search), deadline, found);
  });
  *result = found.release();
  return code;
}

int LdPool_URL_Search_S(LdPoolCtx* pool, const char* url, int attrsonly, LDAPMessage** result) noexcept {
  return LdPool_URL_Search_ST(pool, url, attrsonly, nullptr, result);
}

int LdPool_Add_S(LdPoolCtx* pool, const char* dn, LDAPMod** attrs) noexcept {
  return update(pool, drovane::ldap::add_request(dn, attrs));
}

int LdPool_Modify_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods) noexcept {
  return update(pool, modify_request(dn, mods));
}

int LdPool_ModRDN2_S(LdPoolCtx* pool, const char* dn, const char* newrdn, int deleteoldrdn) noexcept {
  return update(pool, drovane::ldap::rename_request(dn, newrdn, deleteoldrdn != 0));
}

int LdPool_Delete_S(LdPoolCtx* pool, const char* dn) noexcept {
  return update(pool, drovane::ldap::remove_request(dn));
}

int LdPool_Compare_S(LdPoolCtx* pool, const char* dn, const char* attr, const char* value) noexcept {
  return update(pool, drovane::ldap::compare_request(dn, attr, value));
}

int LdPool_Create_Sort_Control(LdPoolCtx* pool, LDAPSortKey** keys, char critical,
                               LDAPControl** control) noexcept {
  if (control) *control = nullptr;
  Lease lease;
  if (const int code = Pool::of(pool).access_pool_get(lease)) return code;
  if (!keys || !control) return DROVANE_LDAP_PARAM_ERROR;
  return drovane::ldap::from_native(
      ldap_create_sort_control(lease.connection().handle(), keys, critical != 0, control));
}
