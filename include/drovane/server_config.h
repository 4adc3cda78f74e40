/* The server configuration: the instance's msg.conf, overlaid with the server's entry in the configuration
 * directory and checked against config.meta. Loading it is the first thing that a daemon does.
 *
 * Start-up, refresh and release exclude each other; readers of options never wait for them. */
#ifndef DROVANE_SERVER_CONFIG_H
#define DROVANE_SERVER_CONFIG_H

#include <drovane/api.h>
#include <drovane/config.h>
#include <drovane/platform/admin.h>
#include <drovane/platform/runtime.h>

DROVANE_BEGIN_DECLS

/* For reading only. The pointers are NULL while nothing is loaded. */
typedef struct MainConfig {
  OvraReaderLock *lock; /* held for writing during start-up, refresh and release */
  int flags;            /* of the last successful configmsg_init() */
  char *path;
  ConfigCache *cache;
  ConfigCache *metacache;
  ConfigReadDriver *pset_driver; /* belongs to `cache` */
} MainConfig;

extern DROVANE_API MainConfig mainconfig;

/* local.instancedir and "/store"; NULL until the checks have passed. A refresh leaves the string in place
 * unless local.instancedir changes. */
extern DROVANE_API char *configmsg_storedir;

/* ---- Start-up, refresh and release ---- */

/* Flags of configmsg_init(). */
enum {
  CONFIGMSG_NOLDAP = 1,   /* the file alone */
  CONFIGMSG_NOCHECK = 2,  /* no checks, store directory or umask; no metadata without CONFIGMSG_ALLMETA */
  CONFIGMSG_KEEPPSET = 4, /* keep the property set for configmsg_get_pset() */
  CONFIGMSG_ALLMETA = 8   /* load all of the metadata, not only the flags */
};

/* Its results other than 0. */
enum {
  CONFIGMSG_ERR_LOADED = 1, /* a configuration is loaded already, and stays */
  CONFIGMSG_ERR_LOCK = 2,
  CONFIGMSG_ERR_NOT_FOUND = 3,
  CONFIGMSG_ERR_FILE = 4,
  CONFIGMSG_ERR_NO_DIRECTORY = 5, /* local.ldaphost or local.ldapsiedn is missing */
  CONFIGMSG_ERR_DIRECTORY = 6,
  CONFIGMSG_ERR_METADATA = 7,
  CONFIGMSG_ERR_INVALID = 8
};

/* Loads the configuration from `path`, or from configmsg_getlocalconfig(NULL) when that is NULL, and makes it
 * the default cache. The file is rewritten when the administration server's settings name other directories
 * than it does. With checks, this sets the process's umask from store.umask, and CONFIG_CACHE_CHECK on the
 * cache.
 *
 * A failure is logged and leaves nothing loaded. */
DROVANE_API int configmsg_init(const char *path, int flags) DROVANE_NOEXCEPT;

/* configmsg_init(NULL, CONFIGMSG_KEEPPSET), once in the process. Every call, from any thread, gives its
 * result. */
DROVANE_API int configmsg_init_default(void) DROVANE_NOEXCEPT;

enum { CONFIGMSG_REFRESH_ERR_INVALID = 2 };

/* Reads the file and the directory again, though not the metadata. Returns 0, also when nothing is loaded;
 * CONFIG_ERR_REFRESH_FAILED with the old values in place; or CONFIGMSG_REFRESH_ERR_INVALID with the new ones
 * in place, although they fail the checks. */
DROVANE_API int configmsg_refresh(void) DROVANE_NOEXCEPT;

/* Releases the configuration, as the exit of the process does. No other thread may still read it. */
DROVANE_API void configmsg_free(void) DROVANE_NOEXCEPT;

/* ---- What is loaded; NULL when it is not ---- */

DROVANE_API ConfigCache *configmsg_get_configcache(void) DROVANE_NOEXCEPT;
DROVANE_API ConfigCache *configmsg_get_metacache(void) DROVANE_NOEXCEPT;

/* The property set of the last fetch, which becomes the caller's; see configdrvr_pset_getpset(). */
DROVANE_API PropertySet *configmsg_get_pset(void) DROVANE_NOEXCEPT;

typedef struct ConfigMetadata {
  char *attribute;
  char *value;
} ConfigMetadata;

/* Lists the attributes that the metadata gives `option`: by its name, and then through patterns. `*pairs`
 * ends with a NULL attribute, or is NULL when there are none. Release each string and the array with free().
 * Always returns 0. */
DROVANE_API int configmsg_get_metadata(const char *option, int *count,
                                       ConfigMetadata **pairs) DROVANE_NOEXCEPT;

/* ---- Finding files; release every path with free() ---- */

enum { CONFIGMSG_LIST_ERR_OPEN = 1 };

/* List the server roots of /etc/hvserver.cfg, and the instances of a root, as far as they are installed. The
 * array is NULL when there are none; release it with config_freearray(). 0 or CONFIGMSG_LIST_ERR_OPEN. */
DROVANE_API int configmsg_getserverroots(char ***roots, int *count) DROVANE_NOEXCEPT;
DROVANE_API int configmsg_getserverinstances(const char *server_root, char ***instances,
                                             int *count) DROVANE_NOEXCEPT;

/* The path of the msg.conf of `instance` in the machine's only server root. For NULL: of the one in the
 * directory $CONFIGROOT, or else of the only root's only instance. NULL when that is not unique. */
DROVANE_API char *configmsg_getlocalconfig(const char *instance) DROVANE_NOEXCEPT;

/* "<directory>/<tag>/<file>" for the first tag of the list `language`, or "en", that has such a file; else
 * "<directory>/<file>". A NULL directory means local.installeddir; logs and returns NULL without that. */
DROVANE_API char *configmsg_getpathwlang(const char *directory, const char *file,
                                         const char *language) DROVANE_NOEXCEPT;

/* ---- Message-store partitions ---- */

/* Lowers the letters of `name` in place and returns 0; or stops at the first character that is neither letter
 * nor digit and returns -1. */
DROVANE_API int configmsg_checkpartitionname(char *name) DROVANE_NOEXCEPT;

/* Copies of store.partition.<partition>.path and .messagepath, to be released with free(). NULL when the name
 * is not alphanumeric, the option is missing or, which is logged, the path is not absolute. */
DROVANE_API char *configmsg_partitiondir(const char *partition) DROVANE_NOEXCEPT;
DROVANE_API char *configmsg_partitionmsgdir(const char *partition) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
