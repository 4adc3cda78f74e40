#include "base/assertion.h"
#include "pool/pool.h"
#include "pool/url_search.h"

using namespace drovane::pool;
using drovane::ldap::Connection;
using drovane::ldap::from_native;
using drovane::ldap::kConnectionSizeLimit;
using drovane::ldap::Search;

struct LdPoolOp {
  static constexpr int kNoRequest = -1;

  int msgid = kNoRequest;
  Lease conn;

  LDAP* handle() { return conn.connection().handle(); }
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

// Calls one of the start_ members of a borrowed connection.
template <auto Start, typename... Arguments>
int start(LdPoolCtx* pool, LdPoolOp** pOp, const Arguments&... arguments) {
  return hand_out(pOp, [&](LdPoolOp& op) {
    return Pool::of(pool).run(
        op.conn, [&](Lease& lease) { return (lease.connection().*Start)(arguments..., op.msgid); });
  });
}

bool ends_the_request(LDAP* handle, LDAPMessage* chain) {
  while (LDAPMessage* next = ldap_next_message(handle, chain)) chain = next;
  const ber_tag_t type = static_cast<ber_tag_t>(ldap_msgtype(chain));
  return type != LDAP_RES_SEARCH_ENTRY && type != LDAP_RES_SEARCH_REFERENCE && type != LDAP_RES_INTERMEDIATE;
}

}  // namespace

int LdPool_Search_Ext(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                      const char* const* attrs, int attrsonly, LDAPControl** serverctrls,
                      LDAPControl** clientctrls, const timeval* timeout, int sizelimit,
                      LdPoolOp** pOp) noexcept {
  const Search search = {base,        scope,       filter,  attrs,    attrsonly != 0,
                         serverctrls, clientctrls, timeout, sizelimit};
  return start<&Connection::start_search>(pool, pOp, search);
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
    return target.run(Pool::of(pool), op.conn, [&](Lease& lease) {
      return lease.connection().start_search(target.search(attrsonly != 0, nullptr), op.msgid);
    });
  });
}

int LdPool_Add(LdPoolCtx* pool, const char* dn, LDAPMod** attrs, LdPoolOp** pOp) noexcept {
  return start<&Connection::start_add>(pool, pOp, dn, attrs);
}

int LdPool_Modify(LdPoolCtx* pool, const char* dn, LDAPMod** mods, LdPoolOp** pOp) noexcept {
  return start<&Connection::start_modify>(pool, pOp, dn, mods);
}

int LdPool_Delete(LdPoolCtx* pool, const char* dn, LdPoolOp** pOp) noexcept {
  return start<&Connection::start_remove>(pool, pOp, dn);
}

int LdPool_Compare(LdPoolCtx* pool, const char* dn, const char* attr, const char* value,
                   LdPoolOp** pOp) noexcept {
  return start<&Connection::start_compare>(pool, pOp, dn, attr, value);
}

int LdPool_Result(LdPoolOp* op, int all, const timeval* timeout, LDAPMessage** result, int* pErr) noexcept {
  DROVANE_ASSERT_AS(op, "op != NULL");
  DROVANE_ASSERT_AS(op->msgid != LdPoolOp::kNoRequest, "op->msgid != -1");
  DROVANE_ASSERT_AS(pErr, "pErr != NULL");
  DROVANE_ASSERT_AS(result, "result != NULL");
  *result = nullptr;
  *pErr = LDAP_SUCCESS;

  const int type = ldap_result(op->handle(), op->msgid, all ? LDAP_MSG_ALL : LDAP_MSG_ONE,
                               const_cast<timeval*>(timeout), result);
  if (type < 0) {
    *pErr = op->conn.settle(drovane::ldap::last_error(op->handle()));
  } else if (type > 0 && ends_the_request(op->handle(), *result)) {
    *pErr = from_native(ldap_result2error(op->handle(), *result, 0));
    op->msgid = LdPoolOp::kNoRequest;
  }
  return type;
}

int LdPool_Parse_Result(LdPoolOp* op, LDAPMessage* result, int* code, char** matcheddn, char** errmsg,
                        char*** referrals, LDAPControl*** serverctrls, int freeit) noexcept {
  DROVANE_ASSERT_AS(op, "op != NULL");
  if (!result) return DROVANE_LDAP_PARAM_ERROR;
  int outcome = LDAP_SUCCESS;
  const int parsed =
      ldap_parse_result(op->handle(), result, &outcome, matcheddn, errmsg, referrals, serverctrls, freeit);
  if (code) *code = from_native(outcome);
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
  if (op && op->msgid != LdPoolOp::kNoRequest) op->conn.connection().abandon(op->msgid);
  delete op;
  return LDAP_SUCCESS;
}
