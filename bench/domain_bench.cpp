/*
 * Times how long a new DomainMap takes to return one attribute of a domain whose entry has over
 * 10000 of them. The baseline fetches the same entry on a bare connection and steps through its
 * attributes without copying their values. Both sides check what they got, so a truncated entry
 * fails the case.
 */
#include <drovane/domain_map.h>

#include <stdexcept>

#include "harness.h"
#include "support/user_directory.h"

using namespace drovane;

namespace {

constexpr int kAttributes = 10000;
constexpr const char* kDomain = "wide.org";

// Each language tag makes another attribute of the entry.
std::string wide_domain(const test::UserDirectory& directory) {
  std::string more = "inetDomainStatus: active\n";
  // The first line is "description;lang-x0: v" and the last "description;lang-x9999: v".
  for (int i = 0; i < kAttributes; ++i) more += "description;lang-x" + std::to_string(i) + ": v\n";
  return directory.domain_ldif(kDomain, more);
}

}  // namespace

int main(int argc, char** argv) {
  const test::UserDirectory directory(1, {.log_requests = false});
  directory.load(wide_domain(directory));
  const auto pool = directory.make_pool();

  const std::unique_ptr<LDAP, decltype(&ldap_unbind_s)> bare(ldap_init(test::Slapd::kHost, directory.port()),
                                                             ldap_unbind_s);
  const int version = LDAP_VERSION3;
  ldap_set_option(bare.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_simple_bind_s(bare.get(), test::Slapd::kManagerDn, test::Slapd::kManagerPassword);
  const std::string dn = directory.domain_dn(kDomain);

  // A new map knows nothing, so it reads the domain's entry again.
  bench::compare(
      "domain_of_10000_attributes", 3.0,
      [&](benchmark::State& state) {
        for (auto _ : state) {
          // Built and ended inside the loop, so both are part of the time.
          const std::unique_ptr<DomainMap, decltype(&domainMap_end)> map(
              domainMap_init(pool.get(), test::UserDirectory::kSuffix), domainMap_end);
          int code = 0;
          if (test::take_strings(domainMap_get_values(map.get(), kDomain, "inetDomainStatus", &code)) !=
              test::Strings{"active"})
            throw std::runtime_error("no status");
        }
      },
      [&](benchmark::State& state) {
        for (auto _ : state) {
          LDAPMessage* result = nullptr;
          // A null attribute list asks for all user attributes, where the map's caller wants just
          // one value.
          if (ldap_search_s(bare.get(), dn.c_str(), LDAP_SCOPE_BASE, "objectclass=*", nullptr, 0, &result) !=
              LDAP_SUCCESS)
            throw std::runtime_error("no entry");
          BerElement* cursor = nullptr;
          berval name{};
          LDAPMessage* entry = ldap_first_entry(bare.get(), result);
          // Sets the cursor that the loop below advances, so it has to come before the first
          // ldap_get_attribute_ber().
          ldap_get_dn_ber(bare.get(), entry, &cursor, &name);
          int attributes = 0;
          for (berval* values = nullptr;
               ldap_get_attribute_ber(bare.get(), entry, cursor, &name, &values) == LDAP_SUCCESS &&
               name.bv_val;
               values = nullptr) {
            ++attributes;
            // Frees the array alone. The names and values point into result, which must live until
            // the loop is over.
            ber_memfree(values);
          }
          // The 0 keeps ber_free() from releasing the buffer under the cursor, which belongs to
          // result and goes with it in the next call.
          ber_free(cursor, 0);
          ldap_msgfree(result);
          if (attributes < kAttributes) throw std::runtime_error("too few attributes");
        }
      });
  return bench::run(argc, argv);
}
