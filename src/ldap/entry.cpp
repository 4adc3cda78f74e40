#include "ldap/entry.h"

#include <pthread.h>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "ldap/connection.h"

namespace drovane::ldap {
namespace {

// A key rather than a thread_local object, since exit handlers still read results after those are gone.
class ParseHandles {
 public:
  ParseHandles() {
    if (pthread_key_create(&key_, unbind) != 0) allocated_or_die(nullptr);
  }

  LDAP* of_this_thread() const {
    if (void* known = pthread_getspecific(key_)) return static_cast<LDAP*>(known);
    LDAP* const handle = Connection::open("localhost", 0).release();
    DROVANE_ASSERT_AS(handle, "g_default_ldap");
    if (pthread_setspecific(key_, handle) != 0) allocated_or_die(nullptr);
    return handle;
  }

 private:
  static void unbind(void* handle) noexcept { ldap_unbind_s(static_cast<LDAP*>(handle)); }

  pthread_key_t key_{};
};

void report(int* destination, int code) {
  if (destination) *destination = code;
}

// libldap never clears a handle's error, so it is cleared here for the next call.
int take_error(LDAP* handle) {
  const int code = last_error(handle);
  const int none = LDAP_SUCCESS;
  if (code != none) ldap_set_option(handle, LDAP_OPT_RESULT_CODE, &none);
  return code;
}

// Calls one of libldap's readers of an entry, which stop the process on a null argument.
template <typename Owner, auto Read, typename... Arguments>
Owner read(int* code, LDAPMessage* entry, Arguments... arguments) {
  if (!entry || (!arguments || ...)) {
    report(code, DROVANE_LDAP_PARAM_ERROR);
    return nullptr;
  }
  LDAP* const handle = parse_handle();
  Owner found(Read(handle, entry, arguments...));
  report(code, found ? LDAP_SUCCESS : take_error(handle));
  return found;
}

// The handle keeps no error for the next call, and the caller gets the code of this one.
int failure(LDAP* handle, int code) {
  take_error(handle);
  return code;
}

template <typename Owner, auto Read>
Owner read_values(int* code, LDAPMessage* entry, const char* attribute) {
  Owner found = read<Owner, Read>(code, entry, attribute);
  // libldap looks for the attribute until it runs off the end of the entry.
  if (code && *code == DROVANE_LDAP_DECODING_ERROR) *code = LDAP_SUCCESS;
  return found;
}

}  // namespace

LDAP* parse_handle() {
  static const ParseHandles handles;
  return handles.of_this_thread();
}

LDAPMessage* first_entry(LDAPMessage* result) {
  return result ? ldap_first_entry(parse_handle(), result) : nullptr;
}

LDAPMessage* next_entry(LDAPMessage* entry) {
  return entry ? ldap_next_entry(parse_handle(), entry) : nullptr;
}

int count_entries(LDAPMessage* result) { return result ? ldap_count_entries(parse_handle(), result) : 0; }

LdapString entry_dn(LDAPMessage* entry, int* code) { return read<LdapString, ldap_get_dn>(code, entry); }

LdapValues values(LDAPMessage* entry, const char* attribute, int* code) {
  return read_values<LdapValues, ldap_get_values>(code, entry, attribute);
}

LdapBinaryValues binary_values(LDAPMessage* entry, const char* attribute, int* code) {
  return read_values<LdapBinaryValues, ldap_get_values_len>(code, entry, attribute);
}

std::vector<std::string> string_values(LDAPMessage* entry, const char* attribute) {
  const LdapBinaryValues found = binary_values(entry, attribute);
  std::vector<std::string> strings;
  for (const berval* value : until_null(found.get())) strings.emplace_back(value->bv_val, value->bv_len);
  return strings;
}

std::optional<std::string> first_value(LDAPMessage* entry, const char* attribute) {
  const LdapBinaryValues found = binary_values(entry, attribute);
  if (!found || !*found) return std::nullopt;
  return std::string((*found)->bv_val, (*found)->bv_len);
}

LdapString first_attribute(LDAPMessage* entry, AttributeCursor& cursor, int* code) {
  BerElement* started = nullptr;
  LdapString name = read<LdapString, ldap_first_attribute>(code, entry, &started);
  cursor.reset(started);
  return name;
}

LdapString next_attribute(LDAPMessage* entry, BerElement* cursor, int* code) {
  return read<LdapString, ldap_next_attribute>(code, entry, cursor);
}

std::vector<LdapString> attribute_names(LDAPMessage* entry, int* code) {
  std::vector<LdapString> names;
  AttributeCursor cursor;
  for (LdapString name = first_attribute(entry, cursor, code); name && *name;
       name = next_attribute(entry, cursor.get(), code)) {
    names.push_back(std::move(name));
  }
  return names;
}

int for_each_attribute(LDAPMessage* entry, const AttributeVisitor& visit) {
  if (!entry) return DROVANE_LDAP_PARAM_ERROR;
  LDAP* const handle = parse_handle();
  BerElement* started = nullptr;
  berval dn{};
  const int dn_code = ldap_get_dn_ber(handle, entry, &started, &dn);
  const AttributeCursor cursor(started);
  if (dn_code != LDAP_SUCCESS) return failure(handle, dn_code);

  for (;;) {
    berval name{};
    berval* values = nullptr;
    const int code = ldap_get_attribute_ber(handle, entry, cursor.get(), &name, &values);
    // The values point into the cursor, and only their array is the caller's.
    const Handle<berval, ber_memfree> array(values);
    if (code != LDAP_SUCCESS) return failure(handle, code);
    if (!name.bv_val) return LDAP_SUCCESS;
    size_t count = 0;
    while (values && values[count].bv_val) ++count;
    visit({name.bv_val, name.bv_len}, {values, count});
  }
}

}  // namespace drovane::ldap
