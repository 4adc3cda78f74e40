#include "base/assertion.h"
#include "base/text.h"
#include "config/settings.h"
#include "pool/pool.h"

using namespace drovane;
using namespace drovane::pool;

namespace {

constexpr int kNeverRefresh = -1;

}  // namespace

int LdPoolCtx_New(const char* binddn, const char* bindpw, const char* host, const char* basedn,
                  const char* ssl, int port, int nInitConn, int nMaxConn, int sizelimit, int timelimit,
                  int refhops, int deref, int version, int connect_now, LdPoolCtx** pPool) noexcept {
  DROVANE_ASSERT_AS(pPool, "pPool != NULL");
  DROVANE_ASSERT(nInitConn >= 0);
  DROVANE_ASSERT(nMaxConn > 0);
  *pPool = nullptr;

  if (timelimit == LDPOOL_DEFAULT) timelimit = configured_search_seconds();
  Connector connector = {.credentials = {.dn = or_empty(binddn),
                                         .password = Secret(or_empty(bindpw)),
                                         .bind_limit = drovane::ldap::kBindLimit},
                         .host = or_empty(host),
                         .port = port,
                         .ssl = ssl != nullptr,
                         .sizelimit = sizelimit,
                         .timelimit = timelimit,
                         .refhops = refhops,
                         .deref = deref,
                         .version = version,
                         .connect_timeout = configured_connect_timeout()};
  const std::chrono::minutes refresh(config::int_setting("local.ldappoolrefreshinterval", kNeverRefresh));
  auto pool = std::make_unique<Pool>(std::move(connector), basedn, static_cast<size_t>(nMaxConn), refresh);

  if (connect_now) {
    if (const int code = pool->add_first_connection()) return code;
  }
  *pPool = pool.release();
  return LDAP_SUCCESS;
}

int LdPoolCtx_GetTotalOp(LdPoolCtx* pool, int* pCount) noexcept {
  DROVANE_ASSERT(pCount);
  *pCount = Pool::of(pool).total_ops();
  return LDAP_SUCCESS;
}

int LdPoolCtx_Delete(LdPoolCtx* pool) noexcept {
  delete &Pool::of(pool);
  return LDAP_SUCCESS;
}
