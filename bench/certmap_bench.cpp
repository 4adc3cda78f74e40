/*
 * Times cert_to_userid() against a base search for the same user's entry on one open connection.
 * main() writes a certmap.conf into a temporary root, passes that root to certmapglue_init() with
 * a domain map and a connection pool, and issues a certificate for ann. Each iteration on either
 * side checks its result, so a failed lookup cannot count as a fast one.
 */
#include <drovane/certmap_glue.h>

#include <stdexcept>

#include "harness.h"
#include "support/certificates.h"
#include "support/user_directory.h"

using namespace drovane;

int main(int argc, char** argv) {
  const test::UserDirectory directory(1, {.log_requests = false});
  const test::Instance instance(directory.options());
  const auto pool = directory.make_pool();
  // Declared after the pool, so it is ended before the pool it was made with goes away.
  const std::unique_ptr<DomainMap, decltype(&domainMap_end)> map(
      domainMap_init(pool.get(), test::UserDirectory::kSuffix), domainMap_end);

  const test::TempDir root;
  root.write("shared/config/certmap.conf", "certmap ca CN=Example CA, O=Example\nca:DNComps uid, dc, o\n");
  certmapglue_init(root.path().c_str(), map.get(), pool.get(), test::UserDirectory::kDefaultDomain, nullptr);
  const auto cert =
      test::CertificateAuthority()
          .issue({{"O", "internet"}, {"DC", "org"}, {"DC", "office"}, {"UID", "ann"}, {"CN", "Ann"}})
          .decode();

  const std::unique_ptr<LDAP, decltype(&ldap_unbind_s)> bare(ldap_init(test::Slapd::kHost, directory.port()),
                                                             ldap_unbind_s);
  const int version = LDAP_VERSION3;
  ldap_set_option(bare.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_simple_bind_s(bare.get(), test::Slapd::kManagerDn, test::Slapd::kManagerPassword);
  const std::string dn = directory.user_dn("ann", "office.org");
  // The null ends the list. The 0 for attrsonly in the search below asks for values as well as
  // names.
  const char* attributes[] = {"uid", "userCertificate;binary", nullptr};

  bench::compare(
      "cert_to_userid", 1.25,
      [&](benchmark::State& state) {
        for (auto _ : state) {
          if (test::take_string(cert_to_userid(cert.get())) != "ann@office.org")
            throw std::runtime_error("no user");
        }
      },
      [&](benchmark::State& state) {
        for (auto _ : state) {
          LDAPMessage* result = nullptr;
          const int code = ldap_search_s(bare.get(), dn.c_str(), LDAP_SCOPE_BASE, "objectclass=*",
                                         const_cast<char**>(attributes), 0, &result);
          // Freed before the check, since the throw would otherwise leak it.
          ldap_msgfree(result);
          if (code != LDAP_SUCCESS) throw std::runtime_error("no entry");
        }
      });
  return bench::run(argc, argv);
}
