/*
 * Fills an LDAP server with the domains and users of a test site, laid out for schema version 1 or
 * 2, and describes that server to an instance or a connection pool. The constructor hands the
 * suffixes to the base class, then loads a single LDIF text built from the record helpers. Records
 * and callers get their names from the same DN helpers, so a test can address an entry without
 * knowing the schema.
 */
#include "support/user_directory.h"

#include <stdexcept>

namespace drovane::test {
namespace {

constexpr const char* kHostedBase = "o=Hosted Users,o=internet";

// {SHA} of "hashed@example.com-secret".
constexpr const char* kHashedPassword = "{SHA}ibOLnpLWXaAkK5QTWdPybPmr3gg=";

// The records that the constructor loads all lie under one of these two suffixes, which is why the
// caller's list is replaced.
SlapdOptions with_suffixes(SlapdOptions server) {
  server.suffixes = {UserDirectory::kSuffix, "o=HalvorneRoot"};
  return server;
}

std::string organization(const std::string& dn) { return "dn: " + dn + "\nobjectClass: organization\n\n"; }

// The last line end leaves a blank line, which closes the record in LDIF. A line in `more` without
// its own line end would swallow that blank line and run into the next record.
std::string person(const std::string& dn, const std::string& password, const std::string& more = "") {
  return "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: hostedUser\ncn: Test\nsn: Test\n" +
         "userPassword: " + password + "\n" + more + "\n";
}

// An unescaped plus sign in an RDN would start a second attribute. "ann+plus.net" becomes
// "ann\2Bplus.net"; the replacement has no plus sign, so the search can go on from the same place.
std::string escape_plus(std::string uid) {
  for (size_t at = uid.find('+'); at != std::string::npos; at = uid.find('+', at)) uid.replace(at, 1, "\\2B");
  return uid;
}

}  // namespace

UserDirectory::UserDirectory(int schema_version, SlapdOptions server)
    : Slapd("", with_suffixes(std::move(server))), schema_version_(schema_version) {
  // Parents come before their children, because a server refuses an entry whose parent does not
  // exist. schema_version_ is already set here, as the helpers read it.
  load(organization(kSuffix) + organization("o=HalvorneRoot") + domains_ldif() + users_ldif());
}

std::string UserDirectory::domains_ldif() const {
  std::string ldif = organization(kHostedBase);
  for (const std::string top : {"com", "net", "org"}) {
    ldif += "dn: dc=" + top + "," + kSuffix + "\nobjectClass: domain\n\n";
  }
  // The base DN given for hosted.org differs from kHostedBase in case and spacing on purpose of
  // the data: as DNs, both name the same entry.
  return ldif + domain_ldif(kDefaultDomain, "inetDomainStatus: Active\n") +
         domain_ldif("hosted.org", "domainBaseDN: O=hosted users, o=Internet\n") +
         domain_ldif("plus.net", "mailDomainUidSeparator: +\ninetDomainSearchFilter: uid=%U+%V\n") +
         domain_ldif("closed.org", "inetDomainStatus: inactive\n") +
         domain_ldif("office.org", "mailDomainAllowedServiceAccess: -10.0.0.5,+10.0.0.0/8\n") +
         domain_ldif("broken.org", "mailDomainAllowedServiceAccess: +10.0.0.0/99\n");
}

std::string UserDirectory::users_ldif() const {
  std::string ldif;
  for (const char* domain : {kDefaultDomain, "hosted.org", "closed.org", "office.org", "broken.org"}) {
    ldif += user_ldif("ann", domain);
  }
  // hashed, nomad and the site administrator are built with person() directly, since user_ldif()
  // would derive a clear password from the uid and add a mail address.
  return ldif + user_ldif("ann+plus.net", "plus.net") + user_ldif("carl", "hosted.org") +
         user_ldif("bob", kDefaultDomain, "inetUserStatus: ACTIVE\n") + user_ldif("ops", kDefaultDomain) +
         user_ldif("off", kDefaultDomain, "inetUserStatus: inactive\n") +
         person(user_dn("hashed", kDefaultDomain), kHashedPassword) + person(kNomadDn, kNomadPassword) +
         person(kSiteAdminDn, kSiteAdminPassword) + "dn: " + kServiceAdminGroupDn +
         "\nobjectClass: groupOfUniqueNames\nuniqueMember: " + user_dn("ops", kDefaultDomain) + "\n\n";
}

Options UserDirectory::options(Options changes) const {
  // insert() leaves keys that are already present alone, so an entry in `changes` wins over the
  // default here.
  changes.insert({
      {"local.ugldaphost", kHost},
      {"local.ugldapport", std::to_string(port())},
      {"local.ugldapbinddn", kManagerDn},
      {"local.ugldapbindcred", kManagerPassword},
      {"local.ugldapbasedn", base_dn(kDefaultDomain)},
      {"local.ldaphost", kHost},
      {"local.ldapport", std::to_string(port())},
      {"local.ldapsiedn", kManagerDn},
      {"local.ldapsiecred", kManagerPassword},
      {"local.schemaversion", std::to_string(schema_version_)},
      {schema_version_ == 1 ? "service.dcroot" : "service.schema2root", kSuffix},
      {"service.virtualdomain.support", "yes"},
      {"service.defaultdomain", kDefaultDomain},
      {"service.loginseparator", "@"},
      {"service.admin.tolbrick.userid", kSiteAdmin},
      {"store.serviceadmingroupdn", kServiceAdminGroupDn},
  });
  return changes;
}

UserDirectory::Pool UserDirectory::make_pool(int max_connections) const {
  LdPoolCtx* pool = nullptr;
  const int code = LdPoolCtx_New(kManagerDn, kManagerPassword, kHost, kSuffix, nullptr, port(), 1,
                                 max_connections, LDPOOL_DEFAULT, LDPOOL_DEFAULT, LDPOOL_DEFAULT,
                                 LDAP_DEREF_NEVER, LDAP_VERSION3, 1, &pool);
  if (code != LDAP_SUCCESS) throw std::runtime_error("no pool: code " + std::to_string(code));
  return {pool, LdPoolCtx_Delete};
}

// For "plus.net", schema 1 gives "dc=plus,dc=net,o=internet" and schema 2 gives
// "o=plus.net,o=internet".
std::string UserDirectory::domain_dn(const std::string& domain) const {
  if (schema_version_ == 2) return "o=" + domain + "," + kSuffix;
  const size_t dot = domain.find('.');
  return "dc=" + domain.substr(0, dot) + ",dc=" + domain.substr(dot + 1) + "," + kSuffix;
}

std::string UserDirectory::base_dn(const std::string& domain) const {
  return domain == "hosted.org" ? kHostedBase : domain_dn(domain);
}

std::string UserDirectory::user_dn(const std::string& uid, const std::string& domain) const {
  return "uid=" + escape_plus(uid) + "," + base_dn(domain);
}

std::string UserDirectory::password(const std::string& uid, const std::string& domain) {
  return uid + "@" + domain + "-secret";
}

std::string UserDirectory::domain_ldif(const std::string& domain, const std::string& more) const {
  // For schema 2 the string spans two lines: it completes the objectClass line and adds
  // associatedDomain after it.
  const std::string kind = schema_version_ == 1 ? "domain" : "organization\nassociatedDomain: " + domain;
  return "dn: " + domain_dn(domain) + "\nobjectClass: hostedDomain\nobjectClass: " + kind + "\n" + more +
         "\n";
}

std::string UserDirectory::user_ldif(const std::string& uid, const std::string& domain,
                                     const std::string& more) const {
  return person(user_dn(uid, domain), password(uid, domain), "mail: " + uid + "@" + domain + "\n" + more);
}

void UserDirectory::replace(const std::string& dn, const std::string& attribute,
                            const Strings& values) const {
  // All values go into one modify operation, so a reader sees either the old set or the new one.
  std::string ldif = "dn: " + dn + "\nchangetype: modify\nreplace: " + attribute + "\n";
  for (const std::string& value : values) ldif += attribute + ": " + value + "\n";
  load(ldif);
}

}  // namespace drovane::test
