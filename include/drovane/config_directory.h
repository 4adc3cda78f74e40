/* Reading options from the server's entry in the configuration directory, and finding the directories. */
#ifndef DROVANE_CONFIG_DIRECTORY_H
#define DROVANE_CONFIG_DIRECTORY_H

#include <drovane/api.h>
#include <drovane/config.h>
#include <drovane/platform/admin.h>

DROVANE_BEGIN_DECLS

/* Where the server's entry is. */
typedef struct PsetParam {
  char *host;       /* local.ldaphost */
  int port;         /* local.ldapport */
  char *sie_dn;     /* local.ldapsiedn: the server's own entry, as which it binds */
  char *sie_cred;   /* local.ldapsiecred, or NULL */
  char *config_dn;  /* local.ldapconfigdn, or "cn=configuration, " and the SIE DN */
  char *cache_file; /* local.ldapcachefile, or NULL */
} PsetParam;

/* NULL when `cache` lacks the host or the SIE DN. Release the record with configmsg_freepsetparam(), which
 * accepts NULL. */
DROVANE_API PsetParam *configmsg_getpsetparam(ConfigCache *cache) DROVANE_NOEXCEPT;
DROVANE_API void configmsg_freepsetparam(PsetParam *param) DROVANE_NOEXCEPT;

/* ---- The read driver ---- */

/* Results of its fetch. */
enum { CONFIG_PSET_ERR_OPEN = 1, CONFIG_PSET_ERR_LIST = 2 };

/* A driver that opens the property set anew at every fetch. An attribute becomes the option of its name, less
 * an "hvmsg" at the start of the last component. While the directory is down, the cache file is used if it
 * has the attribute gen.hvmsginstalledlanguages, by which a complete installation is known.
 *
 * With `keep`, the driver holds on to the set until its next fetch or its release. `param` is copied. Logs
 * and returns NULL when the host or the configuration DN is NULL. */
DROVANE_API ConfigReadDriver *config_readdriver_psetinit(int keep, const PsetParam *param) DROVANE_NOEXCEPT;

/* Takes the kept set away from such a driver, also during a refresh; NULL when it has none. Close the set
 * with configdrvr_pset_closepset(), or hand it to config_writedriver_psetinit(). */
DROVANE_API PropertySet *configdrvr_pset_getpset(ConfigReadDriver *driver) DROVANE_NOEXCEPT;
DROVANE_API void configdrvr_pset_closepset(PropertySet *set) DROVANE_NOEXCEPT;

/* A cache of the file's options, overlaid with those of the entry that the file names; NULL when either
 * cannot be read. Release it with config_freecache(). */
DROVANE_API ConfigCache *configmsg_newcache_fromfile(const char *path) DROVANE_NOEXCEPT;

/* ---- The administration server's settings ----
 *
 * Every output pointer may be NULL. After a failure all outputs are NULL or 0; otherwise release the strings
 * with free(). Only plain LDAP URLs are taken, since the outputs give no way to ask for TLS: a URL of another
 * scheme, such as ldaps, is refused with a Warning. Nothing else is logged. */

enum {
  CONFIGMSG_INFO_ERR_SETTINGS = 1, /* they cannot be read, or do not name the configuration directory */
  CONFIGMSG_INFO_ERR_QUERY = 2,
  CONFIGMSG_INFO_ERR_URL = 3,       /* the user directory's URL is missing, malformed or not ldap:// */
  CONFIGMSG_INFO_ERR_INCOMPLETE = 4 /* it lacks the host or the base DN */
};

/* The configuration directory. Returns 0 or CONFIGMSG_INFO_ERR_SETTINGS. */
DROVANE_API int configmsg_getldapinfo(const char *server_root, char **host, int *port,
                                      char **base_dn) DROVANE_NOEXCEPT;

/* The user and group directory; it may have no bind DN and no credential. Returns 0 or one of the codes. */
DROVANE_API int configmsg_getugldapinfo(const char *server_root, char **host, int *port, char **base_dn,
                                        char **bind_dn, char **bind_credential) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
