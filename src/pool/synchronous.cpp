#include "base/assertion.h"
#include "pool/pool.h"
#include "pool/search.h"
#include "pool/url_search.h"

using namespace drovane::pool;
using drovane::ldap::kConnectionSizeLimit;
using drovane::ldap::LdapResult;
using drovane::ldap::Search;

namespace {

LDAPMessage* kept_result(int code, LdapResult& found) {
  return code == LDAP_SUCCESS || code == LDAP_SIZELIMIT_EXCEEDED ? found.release() : nullptr;
}

}  // namespace

namespace drovane::pool {

int search(LdPoolCtx* pool, const char* base, int scope, const char* filter, const char* const* attributes,
           LdapResult& result, bool names_only) {
  Pool& own = Pool::of(pool);
  const Search search = {.base = base,
                         .scope = scope,
                         .filter = filter,
                         .attributes = attributes,
                         .names_only = names_only,
                         .timeout = own.timeout_ptr()};
  LdapResult found;
  const int code = own.run([&](Lease& lease) {
    ldap::Connection& connection = lease.connection();
    return connection.search(search, connection.anonymous_referrals(), found);
  });
  result.reset(kept_result(code, found));
  return code;
}

int modify(LdPoolCtx* pool, const char* dn, LDAPMod** changes) {
  return Pool::of(pool).run([&](Lease& lease) {
    ldap::Connection& connection = lease.connection();
    return connection.modify(dn, changes, connection.anonymous_referrals());
  });
}

}  // namespace drovane::pool

int LdPool_Search_Ext_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                        const char* const* attrs, int attrsonly, LDAPControl** serverctrls,
                        LDAPControl** clientctrls, const timeval* timeout, int sizelimit,
                        LDAPMessage** result) noexcept {
  DROVANE_ASSERT_AS(result, "result != NULL");
  const Search search = {base,        scope,       filter,  attrs,    attrsonly != 0,
                         serverctrls, clientctrls, timeout, sizelimit};
  LdapResult found;
  const int code = Pool::of(pool).run([&](Lease& lease) { return lease.connection().search(search, found); });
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
  LdapResult found;
  Lease lease;
  const int code = target.run(Pool::of(pool), lease,
                              [&](Lease& borrowed) { return borrowed.connection().search(search, found); });
  *result = found.release();
  return code;
}

int LdPool_URL_Search_S(LdPoolCtx* pool, const char* url, int attrsonly, LDAPMessage** result) noexcept {
  return LdPool_URL_Search_ST(pool, url, attrsonly, nullptr, result);
}

int LdPool_Add_S(LdPoolCtx* pool, const char* dn, LDAPMod** attrs) noexcept {
  return Pool::of(pool).run([&](Lease& lease) { return lease.connection().add(dn, attrs); });
}

int LdPool_Modify_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods) noexcept {
  return Pool::of(pool).run([&](Lease& lease) { return lease.connection().modify(dn, mods); });
}

int LdPool_ModRDN2_S(LdPoolCtx* pool, const char* dn, const char* newrdn, int deleteoldrdn) noexcept {
  return Pool::of(pool).run(
      [&](Lease& lease) { return lease.connection().rename(dn, newrdn, deleteoldrdn != 0); });
}

int LdPool_Delete_S(LdPoolCtx* pool, const char* dn) noexcept {
  return Pool::of(pool).run([&](Lease& lease) { return lease.connection().remove(dn); });
}

int LdPool_Compare_S(LdPoolCtx* pool, const char* dn, const char* attr, const char* value) noexcept {
  return Pool::of(pool).run([&](Lease& lease) { return lease.connection().compare(dn, attr, value); });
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
