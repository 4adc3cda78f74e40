#include "base/assertion.h"
#include "ldap/exchange.h"
#include "pool/pool.h"
#include "pool/url_search.h"

using namespace drovane::pool;
using namespace drovane::ldap;

struct LdPoolOp {
  Lease conn;
  std::optional<Exchange> exchange;  // none once the request is complete

  LDAP* handle() { return conn.connection().handle(); }

  int send(const Request& request) {
    const int code = exchange.emplace(handle(), conn.connection().referral_policy(), request).start();
    if (code != LDAP_SUCCESS) exchange.reset();
    return code;
  }
};

namespace {

// Hands a new operation to the caller, provided that `send` gets its request under way.
template <typename Send>
int hand_out(LdPoolOp** pOp, const Send& send) {
  DROVANE_ASSERT(pOp);
  auto op = std::make_unique<LdPoolOp>();
  const int code = send(*op);
  *pOp = code == LDAP_SUCCESS ? op.release() : nullptr;
  return code;
}

int start(LdPoolCtx* pool, const Request& request, LdPoolOp** pOp) {
  return hand_out(pOp, [&](LdPoolOp& op) {
    return Pool::of(pool).run(op.conn, {}, [&](Lease&) { return Completion{.code = op.send(request)}; });
  });
}

// 0 for no message.
int type_of_last(LDAP* handle, LDAPMessage* chain) {
  int type = 0;
  for (; chain; chain = ldap_next_message(handle, chain)) type = ldap_msgtype(chain);
  return type;
}

}  // namespace

int LdPool_Search_Ext(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                      const char* const* attrs, int attrsonly, LDAPControl** serverctrls,
                      LDAPControl** clientctrls, const timeval* timeout, int sizelimit,
                      LdPoolOp** pOp) noexcept {
  const Search search = {base,        scope,       filter,  attrs,    attrsonly != 0,
                         serverctrls, clientctrls, timeout, sizelimit};
  return start(pool, search_request(search), pOp);
}

int LdPool_Search(LdPoolCtx* pool, const char* base, int scope, const char* filter, const char* const* attrs,
                  int attrsonly, LdPoolOp** pOp) noexcept {
  return LdPool_Search_Ext(pool, base, scope, filter, attrs, attrsonly, nullptr, nullptr,
                           Pool::of(pool).timeout_ptr(), kConnectionSizeLimit, pOp);
}

int LdPool_URL_Search(LdPoolCtx* pool, const char* url, int attrsonly, LdPoolOp** pOp) noexcept {
  return hand_out(pOp, [&](LdPoolOp& op) {
    const UrlSearch target(url);
    if (const int code = target.check()) return code;
    const Request request = search_request(target.search(attrsonly != 0, nullptr));
    return target.run(Pool::of(pool), op.conn, {},
                      [&](Lease&) { return Completion{.code = op.send(request)}; });
  });
}

int LdPool_Add(LdPoolCtx* pool, const char* dn, LDAPMod** attrs, LdPoolOp** pOp) noexcept {
  return start(pool, add_request(dn, attrs), pOp);
}

int LdPool_Modify(LdPoolCtx* pool, const char* dn, LDAPMod** mods, LdPoolOp** pOp) noexcept {
  return start(pool, modify_request(dn, mods), pOp);
}

int LdPool_Delete(LdPoolCtx* pool, const char* dn, LdPoolOp** pOp) noexcept {
  return start(pool, remove_request(dn), pOp);
}

int LdPool_Compare(LdPoolCtx* pool, const char* dn, const char* attr, const char* value,
                   LdPoolOp** pOp) noexcept {
  return start(pool, compare_request(dn, attr, value), pOp);
}

int LdPool_Result(LdPoolOp* op, int all, const timeval* timeout, LDAPMessage** result, int* pErr) noexcept {
  DROVANE_ASSERT_AS(op, "op != NULL");
  DROVANE_ASSERT_AS(op->exchange, "op->msgid != -1");
  DROVANE_ASSERT_AS(pErr, "pErr != NULL");
  DROVANE_ASSERT_AS(result, "result != NULL");

  LdapResult received;
  *pErr = op->conn.settle({.code = op->exchange->receive(all != 0, Deadline::after(timeout), received)});
  *result = received.release();
  if (*pErr != LDAP_SUCCESS) return -1;
  if (const std::optional<int> outcome = op->exchange->outcome()) {
    *pErr = *outcome;
    op->exchange.reset();
  }
  return type_of_last(op->handle(), *result);
}

int LdPool_Parse_Result(LdPoolOp* op, LDAPMessage* result, int* code, char** matcheddn, char** errmsg,
                        char*** referrals, LDAPControl*** serverctrls, int freeit) noexcept {
  DROVANE_ASSERT_AS(op, "op != NULL");
  if (!result) return DROVANE_LDAP_PARAM_ERROR;
  int outcome = LDAP_SUCCESS;
  const int parsed =
      ldap_parse_result(op->handle(), result, &outcome, matcheddn, errmsg, referrals, serverctrls, freeit);
  if (code) *code = from_server(outcome);
  return from_native(parsed);
}

int LdPool_Parse_Sort_Control(LdPoolOp* op, LDAPControl** controls, int* sort_result,
                              char** attribute) noexcept {
  DROVANE_ASSERT_AS(op, "op != NULL");
  if (!sort_result) return DROVANE_LDAP_PARAM_ERROR;
  if (attribute) *attribute = nullptr;
  LDAPControl* const response = ldap_control_find(LDAP_CONTROL_SORTRESPONSE, controls, nullptr);
  if (!response) return DROVANE_LDAP_CONTROL_NOT_FOUND;
  return from_native(ldap_parse_sortresponse_control(op->handle(), response, sort_result, attribute));
}

int LdPool_DeleteOp(LdPoolOp* op) noexcept {
  delete op;
  return LDAP_SUCCESS;
}
