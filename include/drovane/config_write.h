/* Persisting options, to a configuration file or to the server's entry in the configuration directory.
 * Writing never changes a cache in memory. One thread at a time uses a driver. */
#ifndef DROVANE_CONFIG_WRITE_H
#define DROVANE_CONFIG_WRITE_H

#include <drovane/api.h>
#include <drovane/config_directory.h>
#include <drovane/kv.h>

DROVANE_BEGIN_DECLS

/* A target for options. A driver's own data follows these members.
 *
 * The setters return 0, or a code of the driver's own. They do not log: on failure `*error`, unless `error`
 * is NULL, points to a text that lasts until the driver's next failure or its release. */
typedef struct ConfigWriteDriver ConfigWriteDriver;
struct ConfigWriteDriver {
  int (*setSingleValueAttr)(ConfigWriteDriver *driver, const char *name, const char *value, char **error);
  int (*setAttr)(ConfigWriteDriver *driver, const KvEntry *entry, char **error);
  int (*setMultiAttr)(ConfigWriteDriver *driver, const KvList *list, char **error);
  void (*free)(ConfigWriteDriver *driver);
};

/* ---- To a file ---- */

/* Results of the file driver. After either, the file is as it was. */
enum {
  CONFIG_WRITE_ERR_LOAD = 1,   /* there is no path, or the present file cannot be read */
  CONFIG_WRITE_ERR_REPLACE = 4 /* a name breaks the file's format, or the new file cannot be written */
};

/* A driver that creates or replaces the file at `path` in one step, keeping its mode and, where the process
 * may set them, its owner and group. The options are sorted by name, and comments are dropped. A NULL value
 * or an entry without values changes nothing; empty values are not stored, so setting "" removes an option.
 * Nothing locks the file: of two simultaneous writers the last wins.
 *
 * Logs and returns NULL when `path` is NULL or empty. */
DROVANE_API ConfigWriteDriver *config_writedriver_fileinit(const char *path) DROVANE_NOEXCEPT;

/* Sets one option through a driver of its own, and returns that driver's result. */
DROVANE_API int configwritedrvr_file_setkey(const char *path, const char *name,
                                            const char *value) DROVANE_NOEXCEPT;

/* One option in the syntax of the file, ended by a line feed when `newline` is set. `values` is
 * NULL-terminated or NULL; `name` is not checked. Release the result with free(). */
DROVANE_API char *configwritedrv_file_converttoline(const char *name, const char *const *values,
                                                    int newline) DROVANE_NOEXCEPT;

/* ---- To the directory ---- */

/* A driver that owns `set`; NULL for NULL. Its results are the PSET_* codes. An option is stored as the
 * attribute of its name, with "hvmsg" put before the last component unless that begins with "hv". A NULL
 * value, or an entry without values, sets the empty string; in a list such an entry changes nothing. */
DROVANE_API ConfigWriteDriver *config_writedriver_psetinit(PropertySet *set) DROVANE_NOEXCEPT;

/* The same over a set of its own. Logs and returns NULL unless that opens with PSET_OK. */
DROVANE_API ConfigWriteDriver *config_writedriver_psetinit2(const PsetParam *param) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
