/* The configuration cache: named options, each with a list of values, filled by read drivers.
 *
 * Names are case-sensitive. Any number of threads may read, set and refresh a cache at once. The getters
 * accept a NULL cache, which has no options, so they can be used on config_getdefaultcache() before
 * start-up. Patterns are those of <drovane/wildmat.h>. */
#ifndef DROVANE_CONFIG_H
#define DROVANE_CONFIG_H

#include <drovane/api.h>

DROVANE_BEGIN_DECLS

typedef struct ConfigCache ConfigCache;

/* Flags of an option. Other bits are kept as they are. */
enum {
  CONFIG_FLAG_NOTREFRESHABLE = 1, /* neither a refresh nor the setter changes the value */
  CONFIG_FLAG_REQUIRED = 16       /* start-up demands a value */
};

/* Options of a cache. */
enum {
  CONFIG_CACHE_CHECK = 1 /* config_get_string() on a refreshable option with a value stops the process */
};

/* Results other than 0. */
enum {
  CONFIG_ERR_NO_CACHE = 1,        /* config_get_flags(), config_scan_config() */
  CONFIG_ERR_NO_OPTION = 2,       /* config_get_flags() */
  CONFIG_ERR_NOT_REFRESHABLE = 1, /* config_set_values() */
  CONFIG_ERR_REFRESH_FAILED = 1   /* config_refresh() */
};

/* ---- Life of a cache ---- */

/* An empty cache. Release it with config_freecache(). */
DROVANE_API ConfigCache *config_newcache(void) DROVANE_NOEXCEPT;

/* Releases the cache with its drivers and refresh callbacks; no other thread may still use it. Accepts
 * NULL. */
DROVANE_API void config_freecache(ConfigCache *cache) DROVANE_NOEXCEPT;

/* Clears, then sets, CONFIG_CACHE_* bits. */
DROVANE_API void config_setoption(ConfigCache *cache, int clear, int set) DROVANE_NOEXCEPT;

/* The cache from which every component reads its settings; NULL until one is set. The caller keeps the
 * ownership. config_setdefaultcache() returns its argument. */
DROVANE_API ConfigCache *config_setdefaultcache(ConfigCache *cache) DROVANE_NOEXCEPT;
DROVANE_API ConfigCache *config_getdefaultcache(void) DROVANE_NOEXCEPT;

/* ---- Drivers and refresh ---- */

/* Receives one option from a driver. The NULL-terminated `values` last only for the call. */
typedef int (*ConfigFetchProc)(void *context, const char *name, const char *const *values);

/* A source of options. A driver's own data follows these two members. */
typedef struct ConfigReadDriver ConfigReadDriver;
struct ConfigReadDriver {
  /* Calls `proc` for every option and returns 0, or a code of the driver's own. It must not fetch, refresh
   * or add a driver to the cache that it fills. A cache runs one fetch at a time. */
  int (*fetch)(ConfigReadDriver *driver, ConfigFetchProc proc, void *context);
  void (*free)(ConfigReadDriver *driver);
};

/* Hands `driver` to the cache, for the next config_fetch(). Later drivers override earlier ones. With a
 * non-empty `pattern`, only the options whose names match are taken. */
DROVANE_API void config_adddriver(ConfigCache *cache, const char *pattern,
                                  ConfigReadDriver *driver) DROVANE_NOEXCEPT;

/* Fetches the drivers that have not been tried yet. Returns 0, or stops at the first driver that fails and
 * returns its code; what was delivered until then stays. */
DROVANE_API int config_fetch(ConfigCache *cache) DROVANE_NOEXCEPT;

/* Fetches all drivers again, changes all options in one step, and runs the refresh callbacks. Until that
 * step, readers get the old values. Returns 0, or CONFIG_ERR_REFRESH_FAILED with nothing changed.
 *
 * Flags carry over. Options that are not refreshable keep their values, and so do those that no driver gave
 * their present state: one set by the program, one that exists only through its flags, and one that lost its
 * value in an earlier refresh. */
DROVANE_API int config_refresh(ConfigCache *cache) DROVANE_NOEXCEPT;

typedef struct ConfigNotify ConfigNotify;

/* Runs on the refreshing thread. It may read the cache, but not refresh it, register or cancel. */
typedef void (*ConfigNotifyProc)(void *argument, ConfigCache *cache);

/* Registers a callback for every successful refresh; they run in the order of registration. `handle`, unless
 * NULL, receives the registration, which lasts until it is cancelled or the cache is released. A NULL cache
 * is never refreshed, and gives a NULL registration. */
DROVANE_API void config_refresh_notify(ConfigCache *cache, ConfigNotifyProc proc, void *argument,
                                       ConfigNotify **handle) DROVANE_NOEXCEPT;

/* When this returns, the callback is not running and will not run again. Accepts NULL. */
DROVANE_API void config_refresh_notify_cancel(ConfigNotify *handle) DROVANE_NOEXCEPT;

/* ---- Setting ---- */

/* In place of the values of config_set_values(): change the flags only. */
#define CONFIG_FLAGS_ONLY ((const char *const *)-1)

/* Creates the option when absent, clears the flags `clear`, stores copies of the NULL-terminated `values`,
 * and sets the flags `set`. NULL or an empty list leaves the present values. From then on refreshes leave the
 * option alone, except after CONFIG_FLAGS_ONLY on an option that a driver delivered.
 *
 * Returns 0, or logs and returns CONFIG_ERR_NOT_REFRESHABLE. To write such an option all the same, pass
 * CONFIG_FLAG_NOTREFRESHABLE as both `clear` and `set`. */
DROVANE_API int config_set_values(ConfigCache *cache, const char *name, const char *const *values, int clear,
                                  int set) DROVANE_NOEXCEPT;

/* ---- Reading ---- */

/* Returns the option's first value, or `fallback` when it has none. The text belongs to the cache. That of an
 * option that is not refreshable lasts as long as the cache, also when the program replaces the value all the
 * same (the start-up does so for local.lastconfigfetch at every refresh: each different value it replaces
 * stays until config_freecache()); that of any other option lasts only until the value is replaced, so use
 * this only for options that are not refreshable. */
DROVANE_API const char *config_get_string(ConfigCache *cache, const char *name,
                                          const char *fallback) DROVANE_NOEXCEPT;

/* Returns a copy of the option's first value, or of `fallback` when it has none (NULL stays NULL).
 * Release it with free(). Safe during a refresh, unlike config_get_string(). */
DROVANE_API char *config_get_stringcopy(ConfigCache *cache, const char *name,
                                        const char *fallback) DROVANE_NOEXCEPT;

/* Returns copies of all values, or NULL when there are none. Release them with config_freearray(). */
DROVANE_API char **config_get_multistringcopy(ConfigCache *cache, const char *name) DROVANE_NOEXCEPT;

/* Returns the decimal number that the first value begins with, a minus sign allowed; `fallback` when there
 * is none or it does not fit an int. */
DROVANE_API int config_get_int(ConfigCache *cache, const char *name, int fallback) DROVANE_NOEXCEPT;

/* Returns 1 for a first value that begins with 1, y, t, T, on or ON; 0 for one that begins with 0, n, N, f,
 * F, of or OF; else `fallback`, also for "Yes" and "On". */
DROVANE_API int config_get_switch(ConfigCache *cache, const char *name, int fallback) DROVANE_NOEXCEPT;

/* Stores the option's flags and returns 0; or stores 0 and returns CONFIG_ERR_NO_CACHE or
 * CONFIG_ERR_NO_OPTION. */
DROVANE_API int config_get_flags(ConfigCache *cache, const char *name, int *flags) DROVANE_NOEXCEPT;

/* ---- Listing, always in the order of strcmp() ---- */

/* `values` is NULL for an option without any. `name` and `values` last only for the call. */
typedef int (*ConfigScanProc)(ConfigCache *cache, const char *name, const char *const *values, int flags,
                              void *argument);

/* Calls `proc` for each option that matches `pattern` (NULL: all), as they stood when the scan began; `proc`
 * may read the cache and log. Returns the first non-zero result, which ends the scan; else 0; or
 * CONFIG_ERR_NO_CACHE. */
DROVANE_API int config_scan_config(ConfigCache *cache, ConfigScanProc proc, const char *pattern,
                                   void *argument) DROVANE_NOEXCEPT;

/* Lists the names that match `pattern` (NULL: all), and those that are themselves patterns which it matches.
 * `*names` is NULL when there are none; release it with config_freearray(). Always returns 0. */
DROVANE_API int config_get_keys(ConfigCache *cache, const char *pattern, int *count,
                                char ***names) DROVANE_NOEXCEPT;

/* Lists, as config_get_keys() does, the distinct name components right under `prefix`: with `nonleaf` those
 * that more components follow, otherwise those that end a name. */
DROVANE_API int config_get_child(ConfigCache *cache, const char *prefix, int nonleaf, int *count,
                                 char ***names) DROVANE_NOEXCEPT;

/* Releases a NULL-terminated array and its strings. Accepts NULL. */
DROVANE_API void config_freearray(char **array) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
