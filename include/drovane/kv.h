/* Options outside a cache: a key with its values, and lists of those. Strings passed in are copied. Callers
 * may read the records, and change them only through these functions, one thread at a time. */
#ifndef DROVANE_KV_H
#define DROVANE_KV_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

typedef struct KvEntry {
  char *key;     /* may be NULL */
  char **values; /* NULL-terminated; may be NULL */
} KvEntry;

typedef struct KvList {
  int capacity;
  int count;
  KvEntry **entries; /* NULL-terminated; NULL until the first entry is added */
} KvList;

/* An entry with one value, or with NULL values when `value` is NULL. Release it with kvDeleteEntry(), or hand
 * it to a list. */
DROVANE_API KvEntry *kvCreateEntry(const char *key, const char *value) DROVANE_NOEXCEPT;

/* The same for a NULL-terminated array of values, or NULL. */
DROVANE_API KvEntry *kvCreateEntry2(const char *key, const char *const *values) DROVANE_NOEXCEPT;

/* Appends `value`, which must not be NULL, and returns `entry`. Does nothing for a NULL entry. */
DROVANE_API KvEntry *kvAddEntryValue(KvEntry *entry, const char *value) DROVANE_NOEXCEPT;

/* Stores the entry's own key and values, not copies, through the pointers that are not NULL. */
DROVANE_API void kvGetEntryKeyValues(const KvEntry *entry, char **key, char ***values) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void kvDeleteEntry(KvEntry *entry) DROVANE_NOEXCEPT;

/* A list that owns `first`, or an empty one for NULL. Release it with kvDeleteList(). */
DROVANE_API KvList *kvCreateList(KvEntry *first) DROVANE_NOEXCEPT;

/* Appends `entry`, which becomes the list's, and returns `list`. Does nothing when either is NULL. */
DROVANE_API KvList *kvAddListEntry(KvList *list, KvEntry *entry) DROVANE_NOEXCEPT;

/* The list's own `entries`. */
DROVANE_API KvEntry **kvGetListEntries(const KvList *list) DROVANE_NOEXCEPT;

/* Releases the list and its entries. Accepts NULL. */
DROVANE_API void kvDeleteList(KvList *list) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
