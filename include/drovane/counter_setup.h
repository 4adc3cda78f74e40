/* Sets up an instance's counters from its configuration and from the metadata file "counter.meta", which
 * docs/file-formats.md describes. Failures are logged as HVLOG_STATS | HVLOG_ERROR. Any thread may call. */
#ifndef DROVANE_COUNTER_SETUP_H
#define DROVANE_COUNTER_SETUP_H

#include <drovane/api.h>
#include <drovane/config.h>
#include <drovane/counter.h>

DROVANE_BEGIN_DECLS

/* Opens an object of the instance's registry, or creates it from the installation's metadata; `*created`,
 * unless NULL, says whether it was missing. Given a non-empty `instance_name` and `instance`, it also opens
 * or claims that slot. Close the results with counterinstance_close() and counterobject_close().
 *
 * NULL means that the daemon runs without these counters. Nothing is logged when the counter directory is
 * missing, or when the object and the metadata file both are. */
DROVANE_API CounterObject *countermsg_create(const char *object_name, int slot_count, int max_name_length,
                                             const char *instance_name, CounterInstance **instance,
                                             int *created) DROVANE_NOEXCEPT;

/* The same with the caller's metadata, which may be NULL, and registry. */
DROVANE_API CounterObject *countermsg_create_instance(const char *object_name, int slot_count,
                                                      int max_name_length, const char *instance_name,
                                                      CounterInstance **instance, int *created,
                                                      ConfigCache *metadata,
                                                      const char *registry) DROVANE_NOEXCEPT;

/* Creates an object from the metadata, without the counters that lack a valid type or size, and opens it
 * unless `object` is NULL. Returns 0 or a COUNTER_ERR_* code. */
DROVANE_API int _countermsg_createit(CounterRegistry *registry, const char *object_name, int slot_count,
                                     int max_name_length, CounterObject **object,
                                     ConfigCache *metadata) DROVANE_NOEXCEPT;

/* ---- The registry's path. Release it with countermsg_free_registry(). ---- */

/* That of the instance; NULL when the counter directory is not configured or does not exist. */
DROVANE_API char *countermsg_getregistry(void) DROVANE_NOEXCEPT;

/* That in `directory`; NULL when the directory does not exist. With `create` a missing one is made, open to
 * everybody as far as the umask allows. */
DROVANE_API char *countermsg_get_registry(const char *directory, int create) DROVANE_NOEXCEPT;

DROVANE_API void countermsg_free_registry(char *path) DROVANE_NOEXCEPT;

/* ---- Metadata ---- */

/* Load a metadata file, or the installation's; NULL when it cannot be read. Release the cache with
 * countermsg_dbclose(), which accepts NULL. */
DROVANE_API ConfigCache *countermsg_open_config(const char *path) DROVANE_NOEXCEPT;
DROVANE_API ConfigCache *countermsg_dbopen(void) DROVANE_NOEXCEPT;
DROVANE_API void countermsg_dbclose(ConfigCache *metadata) DROVANE_NOEXCEPT;

/* Those of "type", "size" and "scale" that a counter has, each followed by its value; the object's own for a
 * NULL or empty `counter_name`. NULL when there are none. Release the array with counterlib_freemem(). */
DROVANE_API char **countermsg_getinfo(ConfigCache *metadata, const char *object_name,
                                      const char *counter_name) DROVANE_NOEXCEPT;

/* The names of an object's counters, or NULL. Release the array with counterlib_freemem(). */
DROVANE_API char **_countermsg_getcounterlist(ConfigCache *metadata,
                                              const char *object_name) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
