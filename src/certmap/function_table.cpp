#include "certmap/function_table.h"

#include <cstring>

#include "base/c_memory.h"
#include "base/text.h"
#include "ldap/connection.h"
#include "ldap/entry.h"
#include "ldap/exchange.h"

namespace drovane::certmap {
namespace {

LDAP* ldapuVd_init(const char* host, int port) noexcept {
  return ldap::Connection::open(host, port).release();
}

int ldapuVd_set_option(LDAP* ld, int option, const void* value) noexcept {
  if (ldap_set_option(ld, option, value) != LDAP_OPT_SUCCESS) return DROVANE_LDAP_PARAM_ERROR;
  return LDAP_SUCCESS;
}

int ldapuVd_simple_bind_s(LDAP* ld, const char* dn, const char* password) noexcept {
  return ldap::from_native(ldap_simple_bind_s(ld, dn, password));
}

int ldapuVd_unbind(LDAP* ld) noexcept { return ldap::from_native(ldap_unbind_s(ld)); }

int ldapuVd_search_s(LDAP* ld, const char* base, int scope, const char* filter, const char** attributes,
                     int attributes_only, LDAPMessage** result) noexcept {
  const ldap::Search search = {base, scope, filter, attributes, attributes_only != 0};
  ldap::LdapResult found;
  const int code = ldap::Exchange(ld, {}, ldap::search_request(search)).run(nullptr, found);
  *result = found.release();
  return code;
}

int ldapuVd_count_entries(LDAP*, LDAPMessage* result) noexcept { return ldap::count_entries(result); }

LDAPMessage* ldapuVd_first_entry(LDAP*, LDAPMessage* result) noexcept { return ldap::first_entry(result); }

LDAPMessage* ldapuVd_next_entry(LDAP*, LDAPMessage* entry) noexcept { return ldap::next_entry(entry); }

int ldapuVd_msgfree(LDAP*, LDAPMessage* result) noexcept { return ldap_msgfree(result); }

char* ldapuVd_get_dn(LDAP*, LDAPMessage* entry) noexcept { return ldap::entry_dn(entry).release(); }

void ldapuVd_memfree(LDAP*, void* memory) noexcept { ldap_memfree(memory); }

void ldapuVd_ber_free(LDAP*, BerElement* cursor, int free_buffer) noexcept { ber_free(cursor, free_buffer); }

char** ldapuVd_get_values(LDAP*, LDAPMessage* entry, const char* attribute) noexcept {
  return ldap::values(entry, attribute).release();
}

void ldapuVd_value_free(LDAP*, char** values) noexcept { ldap_value_free(values); }

berval** ldapuVd_get_values_len(LDAP*, LDAPMessage* entry, const char* attribute) noexcept {
  return ldap::binary_values(entry, attribute).release();
}

void ldapuVd_value_free_len(LDAP*, berval** values) noexcept { ldap_value_free_len(values); }

}  // namespace

constexpr ldapu_VTable kDefaultTable = {
    .init = ldapuVd_init,
    .set_option = ldapuVd_set_option,
    .simple_bind_s = ldapuVd_simple_bind_s,
    .unbind = ldapuVd_unbind,
    .search_s = ldapuVd_search_s,
    .count_entries = ldapuVd_count_entries,
    .first_entry = ldapuVd_first_entry,
    .next_entry = ldapuVd_next_entry,
    .msgfree = ldapuVd_msgfree,
    .get_dn = ldapuVd_get_dn,
    .memfree = ldapuVd_memfree,
    .first_attribute = ldap_first_attribute,
    .next_attribute = ldap_next_attribute,
    .ber_free = ldapuVd_ber_free,
    .get_values = ldapuVd_get_values,
    .value_free = ldapuVd_value_free,
    .get_values_len = ldapuVd_get_values_len,
    .value_free_len = ldapuVd_value_free_len,
};

namespace {

constinit ldapu_VTable slots = kDefaultTable;

bool emulates_strings() { return !slots.get_values && !slots.value_free; }
bool emulates_binary_values() { return !slots.get_values_len && !slots.value_free_len; }

char* to_string_value(const berval* value) { return copy_string({value->bv_val, value->bv_len}).release(); }

// One block: the record, and behind it the bytes.
berval* to_binary_value(const char* value) {
  const size_t length = std::strlen(value);
  char* const block = allocate_zeroed<char>(sizeof(berval) + length).release();
  auto* const record = reinterpret_cast<berval*>(block);
  *record = {.bv_len = length, .bv_val = block + sizeof(berval)};
  std::memcpy(record->bv_val, value, length);
  return record;
}

// Converts what the other getter slot returned, and gives that to its free slot.
template <typename To, typename From>
To** emulate(LDAP* ld, From** source, To* (*convert)(const From*), void (*release)(LDAP*, From**)) {
  if (!source) return nullptr;
  const auto values = until_null(source);
  To** const converted = allocate_zeroed<To*>(values.size() + 1).release();
  for (size_t i = 0; i < values.size(); ++i) converted[i] = convert(values[i]);
  if (release) release(ld, source);
  return converted;
}

template <typename T>
void free_emulated(T** values) {
  for (T* value : until_null(values)) std::free(value);
  std::free(values);
}

}  // namespace
}  // namespace drovane::certmap

using namespace drovane::certmap;

void ldapu_VTable_set(const ldapu_VTable* table) noexcept {
  if (table) slots = *table;
}

LDAP* ldapu_init(const char* host, int port) noexcept {
  return slots.init ? slots.init(host, port) : nullptr;
}

int ldapu_set_option(LDAP* ld, int option, const void* value) noexcept {
  return slots.set_option ? slots.set_option(ld, option, value) : DROVANE_LDAP_LOCAL_ERROR;
}

int ldapu_simple_bind_s(LDAP* ld, const char* dn, const char* password) noexcept {
  return slots.simple_bind_s ? slots.simple_bind_s(ld, dn, password) : DROVANE_LDAP_LOCAL_ERROR;
}

int ldapu_unbind(LDAP* ld) noexcept { return slots.unbind ? slots.unbind(ld) : DROVANE_LDAP_LOCAL_ERROR; }

int ldapu_search_s(LDAP* ld, const char* base, int scope, const char* filter, const char** attributes,
                   int attributes_only, LDAPMessage** result) noexcept {
  if (!slots.search_s) return DROVANE_LDAP_LOCAL_ERROR;
  return slots.search_s(ld, base, scope, filter, attributes, attributes_only, result);
}

int ldapu_count_entries(LDAP* ld, LDAPMessage* result) noexcept {
  return slots.count_entries ? slots.count_entries(ld, result) : 0;
}

LDAPMessage* ldapu_first_entry(LDAP* ld, LDAPMessage* result) noexcept {
  return slots.first_entry ? slots.first_entry(ld, result) : nullptr;
}

LDAPMessage* ldapu_next_entry(LDAP* ld, LDAPMessage* entry) noexcept {
  return slots.next_entry ? slots.next_entry(ld, entry) : nullptr;
}

int ldapu_msgfree(LDAP* ld, LDAPMessage* result) noexcept {
  return slots.msgfree ? slots.msgfree(ld, result) : 0;
}

char* ldapu_get_dn(LDAP* ld, LDAPMessage* entry) noexcept {
  return slots.get_dn ? slots.get_dn(ld, entry) : nullptr;
}

void ldapu_memfree(LDAP* ld, void* memory) noexcept {
  if (slots.memfree) slots.memfree(ld, memory);
}

char* ldapu_first_attribute(LDAP* ld, LDAPMessage* entry, BerElement** cursor) noexcept {
  return slots.first_attribute ? slots.first_attribute(ld, entry, cursor) : nullptr;
}

char* ldapu_next_attribute(LDAP* ld, LDAPMessage* entry, BerElement* cursor) noexcept {
  return slots.next_attribute ? slots.next_attribute(ld, entry, cursor) : nullptr;
}

void ldapu_ber_free(LDAP* ld, BerElement* cursor, int free_buffer) noexcept {
  if (slots.ber_free) slots.ber_free(ld, cursor, free_buffer);
}

char** ldapu_get_values(LDAP* ld, LDAPMessage* entry, const char* attribute) noexcept {
  if (slots.get_values) return slots.get_values(ld, entry, attribute);
  if (!emulates_strings() || !slots.get_values_len) return nullptr;
  return emulate(ld, slots.get_values_len(ld, entry, attribute), to_string_value, slots.value_free_len);
}

void ldapu_value_free(LDAP* ld, char** values) noexcept {
  if (slots.value_free) slots.value_free(ld, values);
  if (emulates_strings()) free_emulated(values);
}

berval** ldapu_get_values_len(LDAP* ld, LDAPMessage* entry, const char* attribute) noexcept {
  if (slots.get_values_len) return slots.get_values_len(ld, entry, attribute);
  if (!emulates_binary_values() || !slots.get_values) return nullptr;
  return emulate(ld, slots.get_values(ld, entry, attribute), to_binary_value, slots.value_free);
}

void ldapu_value_free_len(LDAP* ld, berval** values) noexcept {
  if (slots.value_free_len) slots.value_free_len(ld, values);
  if (emulates_binary_values()) free_emulated(values);
}
