#include "domain/domain_tree.h"

#include <drovane/log.h>

#include <algorithm>
#include <limits>

#include "base/ldap_escape.h"
#include "base/text.h"
#include "domain/dc_names.h"
#include "ldap/dn.h"
#include "ldap/entry.h"
#include "pool/search.h"

namespace drovane::domain {
namespace {

constexpr const char* kAnyDomain = "(objectClass=hostedDomain)";
constexpr const char* kNameAttribute = "associatedDomain";
constexpr const char* kBaseAttribute = "domainBaseDN";

std::string domains_with(std::string_view attribute, std::string_view value) {
  return concat("(&", kAnyDomain, '(', attribute, '=', escape_filter_value(value), "))");
}

// For the domain whose entry the directory found at `dn`.
bool is_own_base(const Domain& domain, std::string_view dn) {
  return !domain.first_value(kBaseAttribute) || ldap::same_dn(domain.base_dn(), dn);
}

// Another spelling of a DN has as many RDNs, each of as many values; a server that answers with more or fewer
// names another entry.
bool names_the_same_place(std::string_view answer, std::string_view configured) {
  const std::optional<ldap::Dn> a = ldap::parse_dn(answer);
  const std::optional<ldap::Dn> b = ldap::parse_dn(configured);
  return a && b && std::ranges::equal(*a, *b, {}, &ldap::Rdn::size, &ldap::Rdn::size);
}

}  // namespace

// The root is compared with the DNs of entries, and the configuration may write it in a way that only the
// directory knows to be the same: with an accented letter in the other case, or an attribute's long name. So
// the directory's own spelling is taken, but only from the entry at the root itself: whoever could place a
// referral or an alias there would otherwise choose where every domain is looked for.
int DomainTree::learn_root() {
  if (root_known_) return LDAP_SUCCESS;

  constexpr const char* kNoAttributes[] = {LDAP_NO_ATTRS, nullptr};
  ldap::LdapResult result;
  const int code = pool::read_own_entry(pool_, configured_root_.c_str(), kNoAttributes, result);
  if (code != LDAP_SUCCESS && code != LDAP_NO_SUCH_OBJECT && code != LDAP_REFERRAL) return code;

  const ldap::LdapString dn = ldap::entry_dn(ldap::first_entry(result.get()));
  std::string root = configured_root_;
  if (dn && names_the_same_place(dn.get(), configured_root_)) {
    root = dn.get();
  } else if (dn || code == LDAP_REFERRAL) {
    hvlog(
        nullptr, HVLOG_LDAP | HVLOG_WARNING,
        "The directory answers for the domain root %s with %s; domains are looked for under %s as configured",
        printable(configured_root_).c_str(), dn ? printable(dn.get()).c_str() : "a referral",
        printable(configured_root_).c_str());
  }
  std::call_once(root_once_, [&] { root_ = std::move(root); });
  root_known_ = true;
  return LDAP_SUCCESS;
}

Located DomainTree::find_by_name(std::string_view name) {
  if (const int code = learn_root()) return {nullptr, code};
  if (schema_version_ == DMAP_SCHEMA_2) {
    return search(root_, LDAP_SCOPE_SUBTREE, domains_with(kNameAttribute, name));
  }
  const std::optional<std::string> dn = dc_dn_of(name, root_);
  if (!dn) return {nullptr, DMAP_ENOENT};
  return search(*dn, LDAP_SCOPE_BASE, kAnyDomain);
}

// The entry at `dn` goes first, so that another domain cannot take its users over by naming it as its base.
Located DomainTree::find_by_base(const std::string& dn) {
  if (const int code = learn_root()) return {nullptr, code};
  if (ldap::is_within(dn, root_)) {
    Located own = search(dn, LDAP_SCOPE_BASE, kAnyDomain);
    if (own.failed() || (own.domain && is_own_base(*own.domain, dn))) return own;
  }
  return search(root_, LDAP_SCOPE_SUBTREE, domains_with(kBaseAttribute, dn));
}

int DomainTree::deepest_base(size_t& rdns) {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(depth_mutex_);
    if (depth_ && now < depth_->expiry) {
      rdns = depth_->rdns;
      return LDAP_SUCCESS;
    }
  }
  if (const int code = learn_root()) return code;

  constexpr const char* kBaseOnly[] = {kBaseAttribute, nullptr};
  ldap::LdapResult result;
  const int code = pool::search(pool_, root_.c_str(), LDAP_SCOPE_SUBTREE, kAnyDomain, kBaseOnly, result);
  const bool is_cut_short = code == LDAP_SIZELIMIT_EXCEEDED || code == LDAP_ADMINLIMIT_EXCEEDED;
  if (code != LDAP_SUCCESS && code != LDAP_NO_SUCH_OBJECT && !is_cut_short) return code;

  size_t deepest = 0;
  // The directory still answers for each domain by itself, so the walk goes on, though without a bound.
  if (is_cut_short) {
    hvlog(nullptr, HVLOG_LDAP | HVLOG_WARNING,
          "Cannot list the hosted domains under %s: %s. Looking up the domain of a DN asks about each of its "
          "ancestors",
          printable(root_).c_str(), ldap::error_text(code));
    deepest = std::numeric_limits<size_t>::max();
  }
  for (LDAPMessage* entry = ldap::first_entry(result.get()); !is_cut_short && entry;
       entry = ldap::next_entry(entry)) {
    const ldap::LdapString dn = ldap::entry_dn(entry);
    const std::optional<std::string> base = ldap::first_value(entry, kBaseAttribute);
    const std::optional<ldap::Dn> parsed = ldap::parse_dn(base ? *base : std::string(or_empty(dn.get())));
    if (parsed) deepest = std::max(deepest, parsed->size());
  }
  const std::lock_guard lock(depth_mutex_);
  depth_ = Depth{deepest, now + refresh_};
  rdns = deepest;
  return LDAP_SUCCESS;
}

Located DomainTree::search(const std::string& base, int scope, const std::string& filter) const {
  ldap::LdapResult result;
  const int code = pool::search(pool_, base.c_str(), scope, filter.c_str(), nullptr, result);
  // A client can type a name that no dc value may hold.
  if (code == LDAP_NO_SUCH_OBJECT || code == LDAP_INVALID_DN_SYNTAX) return {nullptr, DMAP_ENOENT};
  if (code != LDAP_SUCCESS) return {nullptr, code};

  LDAPMessage* entry = ldap::first_entry(result.get());
  if (!entry) return {nullptr, DMAP_ENOENT};
  if (ldap::next_entry(entry)) return {nullptr, DMAP_EPROVISION};
  return read_domain(entry);
}

Located DomainTree::read_domain(LDAPMessage* entry) const {
  const ldap::LdapString dn = ldap::entry_dn(entry);
  if (!dn) return {nullptr, DROVANE_LDAP_DECODING_ERROR};
  // The root may be a domain in a tree that begins higher up, but it has no labels in this one.
  if (schema_version_ == DMAP_SCHEMA_1 && ldap::same_dn(dn.get(), root_)) return {nullptr, DMAP_ENOENT};

  auto domain = std::make_shared<Domain>();
  const int code =
      ldap::for_each_attribute(entry, [&](std::string_view attribute, std::span<const berval> values) {
        domain->add_attribute(attribute, values);
      });
  // A domain that is known only in part could lack the very attribute that refuses its users.
  if (code != LDAP_SUCCESS) return {nullptr, code};

  const char* listed_name = domain->first_value(kNameAttribute);
  const std::optional<std::string> name = schema_version_ == DMAP_SCHEMA_1 ? dc_name_of(dn.get(), root_)
                                          : listed_name ? std::optional<std::string>(listed_name)
                                                        : std::nullopt;
  if (!name || name->empty()) return {nullptr, DMAP_EPROVISION};
  const char* listed_base = domain->first_value(kBaseAttribute);
  domain->set_names(to_lower(*name), listed_base ? listed_base : dn.get());
  return {std::move(domain)};
}

}  // namespace drovane::domain
