/*
 * Times a search through the connection pool against the same search on a bare handle, first on
 * one thread and then on eight. The threads of the library's case share one pool, while those of
 * the baseline have a handle each. Both find the entry of ann in a small directory, and check()
 * fails the run on any code but LDAP_SUCCESS.
 */
#include <drovane/ldap_pool.h>

#include <stdexcept>
#include <vector>

#include "harness.h"
#include "support/slapd.h"

using namespace drovane;
using test::Slapd;

namespace {

constexpr int kThreads = 8;
constexpr int kSearchSeconds = 60;
constexpr const char* kBase = "dc=example,dc=com";
constexpr const char* kFilter = "(uid=ann)";
constexpr const char* kEntries =
    "dn: dc=example,dc=com\nobjectClass: domain\n\n"
    "dn: uid=ann,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Ann\nsn: Baker\nmail: ann@example.com\n";

void check(int code) {
  if (code != LDAP_SUCCESS) throw std::runtime_error("LDAP code " + std::to_string(code));
}

LDAP* bare_handle(const Slapd& slapd) {
  LDAP* handle = nullptr;
  const int version = LDAP_VERSION3;
  // Does not connect yet; the bind below opens the connection, so the version has to be set in
  // between.
  check(ldap_initialize(&handle, slapd.url().c_str()));
  check(ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version));
  check(ldap_simple_bind_s(handle, Slapd::kManagerDn, Slapd::kManagerPassword));
  return handle;
}

// The pool and the handles last as long as the process.
void compare_searches(const std::string& name, double limit, const Slapd& slapd, int threads) {
  LdPoolCtx* pool = nullptr;
  check(LdPoolCtx_New(Slapd::kManagerDn, Slapd::kManagerPassword, Slapd::kHost, kBase, nullptr, slapd.port(),
                      1, threads, LDPOOL_DEFAULT, kSearchSeconds, LDPOOL_DEFAULT, LDAP_DEREF_NEVER,
                      LDAP_VERSION3, 1, &pool));
  std::vector<LDAP*> handles;
  // One handle per thread, so that the baseline's threads do not wait for each other.
  for (int i = 0; i < threads; ++i) handles.push_back(bare_handle(slapd));

  bench::compare(
      name, limit,
      [pool](benchmark::State& state) {
        for (auto _ : state) {
          LDAPMessage* result = nullptr;
          check(LdPool_Search_S(pool, kBase, LDAP_SCOPE_SUBTREE, kFilter, nullptr, 0, &result));
          ldap_msgfree(result);
        }
      },
      [handles](benchmark::State& state) {
        // thread_index() runs from 0 to threads - 1, which matches the handles made above.
        LDAP* const handle = handles[static_cast<size_t>(state.thread_index())];
        // The same 60 seconds that the pool was given, so both sides search under a time limit.
        timeval timeout = {kSearchSeconds, 0};
        for (auto _ : state) {
          LDAPMessage* result = nullptr;
          check(ldap_search_ext_s(handle, kBase, LDAP_SCOPE_SUBTREE, kFilter, nullptr, 0, nullptr, nullptr,
                                  &timeout, -1, &result));
          ldap_msgfree(result);
        }
      },
      threads);
}

}  // namespace

int main(int argc, char** argv) {
  const Slapd slapd(kEntries, {.log_requests = false});
  compare_searches("LdPool_Search_S", 1.10, slapd, 1);
  compare_searches("LdPool_Search_S_8_threads", 1.15, slapd, kThreads);
  return bench::run(argc, argv);
}
