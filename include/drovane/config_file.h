/* Reading configuration files, whose format docs/file-formats.md describes. Every failure is logged. */
#ifndef DROVANE_CONFIG_FILE_H
#define DROVANE_CONFIG_FILE_H

#include <drovane/api.h>
#include <drovane/config.h>

DROVANE_BEGIN_DECLS

/* Results of the file driver's fetch. */
enum {
  CONFIG_FILE_ERR_READ = 1, /* the file cannot be opened, or breaks the format */
  CONFIG_FILE_ERR_MAP = 2   /* it opens, but cannot be brought into memory */
};

/* A driver that reads `path` anew at every fetch; NULL when there is no such file. Hand it to
 * config_adddriver(), or release it through its `free` member. */
DROVANE_API ConfigReadDriver *config_readdriver_fileinit(const char *path) DROVANE_NOEXCEPT;

/* A cache of the file's options that match `pattern` (NULL: all); NULL when the file cannot be read whole.
 * Release it with config_freecache(). */
DROVANE_API ConfigCache *config_newcache_fromfile(const char *path, const char *pattern) DROVANE_NOEXCEPT;

/* Results of configdrvr_file_getkey(). */
enum { CONFIG_GETKEY_ERR_NO_FILE = 1, CONFIG_GETKEY_ERR_FETCH = 2 };

/* Reads one option without a cache. On 0, `*value` is a copy of the first value of the name's last
 * appearance, or NULL when it does not appear; release it with free(). Otherwise `*value` is untouched. */
DROVANE_API int configdrvr_file_getkey(const char *path, const char *name, char **value) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
