#include "admin/configuration_entry.h"

#include <drovane/platform/admin.h>

#include <array>

#include "base/ldap_escape.h"
#include "base/text.h"
#include "ldap/entry.h"
#include "ldap/modifications.h"

namespace drovane::admin {
namespace {

constexpr const char* kPropertyAttribute = "hvProperty";
constexpr const char* kNodeAttribute = "hvNodeName";

constexpr std::chrono::seconds kConnectLimit{10};
constexpr std::chrono::seconds kAnswerLimit{30};

// An attempt is lost only to another writer of the same property, who has then succeeded.
constexpr int kWriteAttempts = 32;

int to_pset_code(int ldap_code) {
  switch (ldap_code) {
    case LDAP_SUCCESS: return PSET_OK;
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
    case DROVANE_LDAP_SERVER_DOWN:
    case DROVANE_LDAP_TIMEOUT:
    case DROVANE_LDAP_CONNECT_ERROR: return PSET_ERR_UNREACHABLE;
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INVALID_CREDENTIALS: return PSET_ERR_BIND;
    case LDAP_INSUFFICIENT_ACCESS: return PSET_ERR_ACCESS;
    case LDAP_NO_SUCH_OBJECT: return PSET_ERR_NO_ENTRY;
    case LDAP_ALREADY_EXISTS: return PSET_ERR_ENTRY_EXISTS;
    default: return PSET_ERR_DIRECTORY;
  }
}

int check_expectation(const Properties& stored, const Properties& changes, Expect expect) {
  for (const auto& change : changes) {
    const bool present = stored.contains(change.first);
    if (expect == Expect::kPresent && !present) return PSET_ERR_NO_ATTRIBUTE;
    if (expect == Expect::kAbsent && present) return PSET_ERR_ATTRIBUTE_EXISTS;
  }
  return PSET_OK;
}

bool lost_to_another_writer(int ldap_code) {
  return ldap_code == LDAP_NO_SUCH_ATTRIBUTE || ldap_code == LDAP_TYPE_OR_VALUE_EXISTS;
}

}  // namespace

int ConfigurationEntry::connect(ldap::Connection& connection) const {
  connection = ldap::Connection::open(address_.host.c_str(), address_.port);
  if (!connection) return DROVANE_LDAP_LOCAL_ERROR;
  connection.limit_connect_time(kConnectLimit);
  connection.limit_answer_time(kAnswerLimit);
  // A referral would be followed anonymously, and what that may not read would pass for an empty set.
  ldap_set_option(connection.handle(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  return connection.bind(address_.bind_dn.c_str(), address_.credential.c_str(), kAnswerLimit);
}

int ConfigurationEntry::read_texts(ldap::Connection& connection, std::vector<std::string>& texts) const {
  constexpr std::array<const char*, 2> kWanted = {kPropertyAttribute, nullptr};
  ldap::LdapResult result;
  const int code = connection.search(
      {.base = dn().c_str(), .scope = LDAP_SCOPE_BASE, .attributes = kWanted.data()}, result);
  if (code != LDAP_SUCCESS) return code;
  LDAPMessage* entry = ldap::first_entry(result.get());
  if (!entry) return LDAP_INSUFFICIENT_ACCESS;
  texts = ldap::string_values(entry, kPropertyAttribute);
  return LDAP_SUCCESS;
}

// Naming the old texts, rather than replacing the attribute, spares what others write at the same time.
int ConfigurationEntry::replace_texts(ldap::Connection& connection, std::span<const std::string> texts,
                                      const Properties& changes) const {
  std::vector<std::string> old_texts;
  for (const std::string& text : texts) {
    if (changes.contains(decode_property(text).name)) old_texts.push_back(text);
  }
  std::vector<std::string> new_texts;
  for (const auto& [name, values] : changes) new_texts.push_back(encode_property(name, values));

  ldap::Modifications modifications;
  if (!old_texts.empty()) modifications.append(LDAP_MOD_DELETE, kPropertyAttribute, std::move(old_texts));
  modifications.append(LDAP_MOD_ADD, kPropertyAttribute, std::move(new_texts));
  return connection.modify(dn().c_str(), modifications.get());
}

int ConfigurationEntry::read(Properties& properties) const {
  ldap::Connection connection;
  std::vector<std::string> texts;
  int code = connect(connection);
  if (code == LDAP_SUCCESS) code = read_texts(connection, texts);
  if (code == LDAP_SUCCESS) properties = decode_properties(texts);
  return to_pset_code(code);
}

int ConfigurationEntry::write(const Properties& changes, Expect expect, Properties& result) const {
  ldap::Connection connection;
  if (const int code = connect(connection)) return to_pset_code(code);

  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    std::vector<std::string> texts;
    if (const int code = read_texts(connection, texts)) return to_pset_code(code);
    const Properties stored = decode_properties(texts);
    if (const int refusal = check_expectation(stored, changes, expect)) return refusal;

    const int code = replace_texts(connection, texts, changes);
    if (code == LDAP_SUCCESS) {
      result = changes;
      result.insert(stored.begin(), stored.end());
    }
    if (!lost_to_another_writer(code)) return to_pset_code(code);
  }
  return PSET_ERR_DIRECTORY;
}

int ConfigurationEntry::add_node(const std::string& name, std::vector<std::string> classes) const {
  ldap::Connection connection;
  if (const int code = connect(connection)) return to_pset_code(code);

  ldap::Modifications attributes;
  attributes.append(LDAP_MOD_ADD, "objectClass", std::move(classes));
  attributes.append(LDAP_MOD_ADD, kNodeAttribute, {name});
  const std::string node_dn = concat(kNodeAttribute, '=', escape_dn_value(name), ',', dn());
  return to_pset_code(connection.add(node_dn.c_str(), attributes.get()));
}

}  // namespace drovane::admin
