/* The administration layer: a server's property set in the configuration directory, and the settings that say
 * where the directories are. docs/directory-schema.md and docs/file-formats.md describe how they are stored.
 *
 * One thread at a time uses a handle. Nothing here logs. Every `code` and `error` pointer may be NULL. */
#ifndef DROVANE_PLATFORM_ADMIN_H
#define DROVANE_PLATFORM_ADMIN_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

/* Sets the LDAP client library up, which must happen before two threads first use it at once. Nothing is read
 * from `server_root`; `language` is NULL. */
DROVANE_API void ADMUTIL_InitSimple(const char *server_root, const char *language) DROVANE_NOEXCEPT;

/* ---- Lists ---- */

/* A name, case-sensitive, with its values in order. */
typedef struct PsetAttribute {
  char *name;
  char **values; /* NULL-terminated; may be NULL */
} PsetAttribute;

/* Both are NULL-terminated, and own what they point to. */
typedef PsetAttribute **AttributeList;
typedef char **AttrNameList;

/* Lists of `size` places, all NULL; NULL for a negative size. Each delete function accepts NULL. */
DROVANE_API AttributeList createAttributeList(int size) DROVANE_NOEXCEPT;
DROVANE_API void deleteAttributeList(AttributeList list) DROVANE_NOEXCEPT;
DROVANE_API AttrNameList createAttrNameList(int size) DROVANE_NOEXCEPT;
DROVANE_API void deleteAttrNameList(AttrNameList list) DROVANE_NOEXCEPT;

/* Puts a copy of `name` in the place `index`. Fill the places from the first on. */
DROVANE_API void addName(AttrNameList list, int index, const char *name) DROVANE_NOEXCEPT;

/* ---- Property sets ---- */

typedef struct PropertySet PropertySet;

/* 1 to 4 are not used: functions that pass these codes on have results of their own there. */
enum {
  PSET_OK = 0,
  PSET_ERR_ARGUMENT = 5,
  PSET_CACHE_NOT_SAVED = 6, /* the set was read, but the cache file cannot be written */
  PSET_FROM_CACHE = 7,      /* the directory is down, and the set comes from the cache file */
  PSET_ERR_UNREACHABLE = 8,
  PSET_ERR_BIND = 9,
  PSET_ERR_ACCESS = 10,
  PSET_ERR_NO_ATTRIBUTE = 11,
  PSET_ERR_ATTRIBUTE_EXISTS = 12,
  PSET_ERR_NO_ENTRY = 13,
  PSET_ERR_ENTRY_EXISTS = 14,
  PSET_ERR_DIRECTORY = 15 /* any other refusal by the directory */
};

/* A static English text, or NULL for an unknown code. `language` is NULL. */
DROVANE_API const char *psetErrorString(int code, const char *language) DROVANE_NOEXCEPT;

/* Reads the set in the entry `config_dn`, bound as `bind_dn`, and saves it to `cache_file` unless that is
 * NULL. A `port` of 0 means 389. Returns a handle with the code PSET_OK, PSET_CACHE_NOT_SAVED or
 * PSET_FROM_CACHE, and NULL with any other. The cache file stands in only for a directory that is down, never
 * for one that refuses.
 *
 * A handle holds no connection, so it may be kept for any time and across fork(). */
DROVANE_API PropertySet *psetRealCreate(const char *host, int port, const char *config_dn,
                                        const char *bind_dn, const char *credential, const char *cache_file,
                                        int *code) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void psetDelete(PropertySet *set) DROVANE_NOEXCEPT;

/* The getters answer from the set as it was when the handle was made or last wrote. */

/* Copies, sorted by name, of the attributes that `names` lists; an empty name stands for all. Release them
 * with deleteAttributeList(). */
DROVANE_API AttributeList psetGetAttrList(const PropertySet *set, const char *const *names,
                                          int *code) DROVANE_NOEXCEPT;

/* A copy of the first value, to be released with free(); or NULL with PSET_ERR_NO_ATTRIBUTE. */
DROVANE_API char *psetGetAttrSingleValue(const PropertySet *set, const char *name,
                                         int *code) DROVANE_NOEXCEPT;

/* The setters change the directory at once, wholly or not at all, and return a code. They bring the cache
 * file up to date where they can. An attribute given without values is left as it is. Of two simultaneous
 * writers of one attribute the last wins; other attributes are not touched. */

/* These fail with PSET_ERR_NO_ATTRIBUTE when an attribute does not exist. */
DROVANE_API int psetSetSingleValueAttr(PropertySet *set, const char *name,
                                       const char *value) DROVANE_NOEXCEPT;
DROVANE_API int psetSetAttr(PropertySet *set, const char *name, const char *const *values) DROVANE_NOEXCEPT;
DROVANE_API int psetSetAttrList(PropertySet *set, const PsetAttribute *const *attributes) DROVANE_NOEXCEPT;

/* These fail with PSET_ERR_ATTRIBUTE_EXISTS when it does. */
DROVANE_API int psetAddSingleValueAttribute(PropertySet *set, const char *name,
                                            const char *value) DROVANE_NOEXCEPT;
DROVANE_API int psetAddAttribute(PropertySet *set, const char *name,
                                 const char *const *values) DROVANE_NOEXCEPT;

/* Makes the node "<parent>.<name>", an entry of the object classes `classes`, and adds `attributes` with the
 * node's name and a dot before theirs. PSET_ERR_ENTRY_EXISTS when there is such a node. */
DROVANE_API int psetAddEntry(PropertySet *set, const char *parent, const char *name,
                             const char *const *classes,
                             const PsetAttribute *const *attributes) DROVANE_NOEXCEPT;

/* ---- Where the directories are ---- */

typedef struct AdmldapInfo AdmldapInfo;

enum { ADMLDAP_ERR_ARGUMENT = 1, ADMLDAP_ERR_READ = 2, ADMLDAP_ERR_SYNTAX = 3 };

/* Reads "directories.conf" in `directory`; NULL with an error when it cannot. */
DROVANE_API AdmldapInfo *admldapBuildInfo(const char *directory, int *error) DROVANE_NOEXCEPT;

/* Accepts NULL. */
DROVANE_API void destroyAdmldap(AdmldapInfo *info) DROVANE_NOEXCEPT;

/* The configuration directory. What the file does not say is NULL or 0. Release the strings with free(). A
 * URL of another scheme than ldap names no directory here, since a host and a port would be used without TLS:
 * each getter logs a Warning and gives NULL or 0. */
DROVANE_API char *admldapGetHost(const AdmldapInfo *info) DROVANE_NOEXCEPT;
DROVANE_API int admldapGetPort(const AdmldapInfo *info) DROVANE_NOEXCEPT;
DROVANE_API char *admldapGetBaseDN(const AdmldapInfo *info) DROVANE_NOEXCEPT;

/* The user and group directory, likewise. `reserved`, unless NULL, is set to NULL. */
DROVANE_API void admldapGetAdmGrpUserDirectory(const AdmldapInfo *info, char **url, char **bind_dn,
                                               char **credential, char **reserved,
                                               int *error) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
