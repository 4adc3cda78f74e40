/* The table through which the certificate-mapping library speaks LDAP, so that a host can put its own LDAP
 * layer under it. An LDAP handle is whatever the table's functions expect. Until a table is set, it is a
 * version 3 connection of the LDAP client library, and results are those of <drovane/ldap_codes.h>. One
 * thread uses such a handle at a time, and its searches follow up to 5 referrals in a row, anonymously. */
#ifndef DROVANE_LDAPU_TABLE_H
#define DROVANE_LDAPU_TABLE_H

#include <drovane/api.h>
#include <drovane/ldap_codes.h>

DROVANE_BEGIN_DECLS

typedef struct ldapu_VTable {
  LDAP *(*init)(const char *host, int port);
  int (*set_option)(LDAP *ld, int option, const void *value);
  int (*simple_bind_s)(LDAP *ld, const char *dn, const char *password);
  int (*unbind)(LDAP *ld);
  int (*search_s)(LDAP *ld, const char *base, int scope, const char *filter, const char **attributes,
                  int attributes_only, LDAPMessage **result);
  int (*count_entries)(LDAP *ld, LDAPMessage *result);
  LDAPMessage *(*first_entry)(LDAP *ld, LDAPMessage *result);
  LDAPMessage *(*next_entry)(LDAP *ld, LDAPMessage *entry);
  int (*msgfree)(LDAP *ld, LDAPMessage *result);
  char *(*get_dn)(LDAP *ld, LDAPMessage *entry);
  void (*memfree)(LDAP *ld, void *memory);
  char *(*first_attribute)(LDAP *ld, LDAPMessage *entry, BerElement **cursor);
  char *(*next_attribute)(LDAP *ld, LDAPMessage *entry, BerElement *cursor);
  void (*ber_free)(LDAP *ld, BerElement *cursor, int free_buffer);
  char **(*get_values)(LDAP *ld, LDAPMessage *entry, const char *attribute);
  void (*value_free)(LDAP *ld, char **values);
  struct berval **(*get_values_len)(LDAP *ld, LDAPMessage *entry, const char *attribute);
  void (*value_free_len)(LDAP *ld, struct berval **values);
} ldapu_VTable;

/* Replaces every slot with a copy of `table`'s, empty ones included; NULL is ignored. No other thread may be
 * inside the library meanwhile. */
DROVANE_API void ldapu_VTable_set(const ldapu_VTable *table) DROVANE_NOEXCEPT;

/* Each calls its slot. An empty slot gives DROVANE_LDAP_LOCAL_ERROR where the result is a code, and otherwise
 * NULL, 0 or nothing. */
DROVANE_API LDAP *ldapu_init(const char *host, int port) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_set_option(LDAP *ld, int option, const void *value) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_simple_bind_s(LDAP *ld, const char *dn, const char *password) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_unbind(LDAP *ld) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_search_s(LDAP *ld, const char *base, int scope, const char *filter,
                               const char **attributes, int attributes_only,
                               LDAPMessage **result) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_count_entries(LDAP *ld, LDAPMessage *result) DROVANE_NOEXCEPT;
DROVANE_API LDAPMessage *ldapu_first_entry(LDAP *ld, LDAPMessage *result) DROVANE_NOEXCEPT;
DROVANE_API LDAPMessage *ldapu_next_entry(LDAP *ld, LDAPMessage *entry) DROVANE_NOEXCEPT;
DROVANE_API int ldapu_msgfree(LDAP *ld, LDAPMessage *result) DROVANE_NOEXCEPT;
DROVANE_API char *ldapu_get_dn(LDAP *ld, LDAPMessage *entry) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_memfree(LDAP *ld, void *memory) DROVANE_NOEXCEPT;
DROVANE_API char *ldapu_first_attribute(LDAP *ld, LDAPMessage *entry, BerElement **cursor) DROVANE_NOEXCEPT;
DROVANE_API char *ldapu_next_attribute(LDAP *ld, LDAPMessage *entry, BerElement *cursor) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_ber_free(LDAP *ld, BerElement *cursor, int free_buffer) DROVANE_NOEXCEPT;

/* When both slots of one of these pairs are empty, its values are copies of the other pair's. */
DROVANE_API char **ldapu_get_values(LDAP *ld, LDAPMessage *entry, const char *attribute) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_value_free(LDAP *ld, char **values) DROVANE_NOEXCEPT;
DROVANE_API struct berval **ldapu_get_values_len(LDAP *ld, LDAPMessage *entry,
                                                 const char *attribute) DROVANE_NOEXCEPT;
DROVANE_API void ldapu_value_free_len(LDAP *ld, struct berval **values) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
