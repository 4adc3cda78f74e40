#include <drovane/ldap_pool.h>

#include "base/assertion.h"
#include "ldap/entry.h"
#include "ldap/sorting.h"

using namespace drovane::ldap;

int LdPool_First_Entry(LDAPMessage* result, LDAPMessage** pEntry) noexcept {
  DROVANE_ASSERT(pEntry);
  *pEntry = first_entry(result);
  return LDAP_SUCCESS;
}

int LdPool_Next_Entry(LDAPMessage* entry, LDAPMessage** pNextEntry) noexcept {
  DROVANE_ASSERT(pNextEntry);
  *pNextEntry = next_entry(entry);
  return LDAP_SUCCESS;
}

int LdPool_Count_Entries(LDAPMessage* result, int* pCount) noexcept {
  DROVANE_ASSERT(pCount);
  *pCount = count_entries(result);
  return LDAP_SUCCESS;
}

int LdPool_Get_DN(LDAPMessage* entry, char** pDN) noexcept {
  DROVANE_ASSERT(pDN);
  int code = LDAP_SUCCESS;
  *pDN = entry_dn(entry, &code).release();
  return code;
}

int LdPool_Get_Values(LDAPMessage* entry, const char* attr, char*** pValues) noexcept {
  DROVANE_ASSERT(pValues);
  int code = LDAP_SUCCESS;
  *pValues = values(entry, attr, &code).release();
  return code;
}

int LdPool_Get_Values_Len(LDAPMessage* entry, const char* attr, berval*** pBerVals) noexcept {
  DROVANE_ASSERT(pBerVals);
  int code = LDAP_SUCCESS;
  *pBerVals = binary_values(entry, attr, &code).release();
  return code;
}

int LdPool_Count_Attributes(LDAPMessage* entry, int* pCount) noexcept {
  DROVANE_ASSERT_AS(entry, "entry != NULL");
  DROVANE_ASSERT_AS(pCount, "pCount != NULL");
  int code = LDAP_SUCCESS;
  *pCount = static_cast<int>(attribute_names(entry, &code).size());
  return code;
}

int LdPool_First_Attribute(LDAPMessage* entry, BerElement** pBer, char** pAttr) noexcept {
  DROVANE_ASSERT(pAttr);
  *pAttr = nullptr;
  if (!pBer) return DROVANE_LDAP_PARAM_ERROR;
  int code = LDAP_SUCCESS;
  AttributeCursor cursor;
  *pAttr = first_attribute(entry, cursor, &code).release();
  *pBer = cursor.release();
  return code;
}

int LdPool_Next_Attribute(LDAPMessage* entry, BerElement* ber, char** pAttr) noexcept {
  DROVANE_ASSERT(pAttr);
  int code = LDAP_SUCCESS;
  *pAttr = next_attribute(entry, ber, &code).release();
  return code;
}

int LdPool_MultiSort_Entries(LDAPMessage** chain, const char* const* attrs, CompareStrings cmp) noexcept {
  if (!chain || !cmp) return DROVANE_LDAP_PARAM_ERROR;
  sort_entries(*chain, attrs, cmp);
  return LDAP_SUCCESS;
}

int LdPool_Sort_Values(char** values, int (*cmp)(const void*, const void*)) noexcept {
  if (!values || !cmp) return DROVANE_LDAP_PARAM_ERROR;
  return from_native(ldap_sort_values(parse_handle(), values, cmp));
}
