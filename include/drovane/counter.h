/* Monitoring counters in files that all processes of an instance map and update in place.
 *
 * A registry lists objects. An object is a file with a fixed set of counter definitions and a fixed number of
 * slots; each instance takes a slot, which holds one value per definition. docs/file-formats.md has the
 * layouts, and <drovane/counter_setup.h> is the usual way in for a daemon.
 *
 * Any number of threads and processes may use a file, and threads may share handles, and no update is lost.
 * A number that the processor can change in place (on x86-64, one within a cache line; elsewhere, one on its
 * boundary) changes and reads without a lock; slot claims, and other numbers, take a lock on their bytes of
 * the file that the kernel drops when its process dies, so a killed process holds nobody up. One that is
 * stopped in such a step holds the others up for two seconds, after which a claim goes on without its slot,
 * and a change or read of the number fails with COUNTER_ERR_MAPPING. No call logs.
 *
 * Out-parameters that report information may be NULL. Names and definitions point into the mapped file and
 * last until its handle is closed. */
#ifndef DROVANE_COUNTER_H
#define DROVANE_COUNTER_H

#include <drovane/api.h>
#include <drovane/platform/support.h>
#include <stdint.h>
#include <time.h>

DROVANE_BEGIN_DECLS

typedef FileMap CounterRegistry;
typedef FileMap CounterObject;
typedef struct CounterObjectHeader CounterObjectHeader;
typedef struct CounterDef CounterDef;
typedef struct CounterInstance CounterInstance;
typedef struct CounterList CounterList;

/* Results other than 0. */
enum {
  COUNTER_ERR_MAPPING = 1, /* out of memory, or a file that cannot be mapped or is damaged */
  COUNTER_ERR_NOT_FOUND = 2,
  COUNTER_ERR_NO_REGISTRY = 3,
  COUNTER_ERR_DELETED = 4, /* the handle is NULL, or what it stood for has been deleted */
  COUNTER_ERR_FULL = 5,
  COUNTER_ERR_WRONG_TYPE = 6 /* the value's type or size does not suit the operation */
};

/* Four integer types, of 4 or 8 bytes, and three string types. */
enum {
  COUNTER_TYPE_INVALID = -1,
  COUNTER_TYPE_COUNTER = 0,
  COUNTER_TYPE_GAUGE = 1,
  COUNTER_TYPE_TIME = 2,
  COUNTER_TYPE_IPADDRESS = 3,
  COUNTER_TYPE_STRING = 4,
  COUNTER_TYPE_URL = 5,
  COUNTER_TYPE_DN = 6
};

/* ---- The library ---- */

/* Registers counterlib_cleanup() as an exit handler, once, and returns 0. No other call depends on it. */
DROVANE_API int counterlib_init(void) DROVANE_NOEXCEPT;
DROVANE_API void counterlib_cleanup(void) DROVANE_NOEXCEPT;

/* Releases a NULL-terminated array and its strings. Accepts NULL. */
DROVANE_API void counterlib_freemem(char **strings) DROVANE_NOEXCEPT;

DROVANE_API int counterlib_isstringtype(int type) DROVANE_NOEXCEPT;

/* Between a type and its exact name, such as "GAUGE"; COUNTER_TYPE_INVALID or "INVAL" when there is none. */
DROVANE_API int counterlib_gettypebyname(const char *name) DROVANE_NOEXCEPT;
DROVANE_API const char *counterlib_gettypebyid(int type) DROVANE_NOEXCEPT;

/* ---- Registries ---- */

enum {
  COUNTERREG_CREATE = 0, /* starts afresh when the file is absent, deleted, or was made under another path */
  COUNTERREG_EXISTING = 1
};

DROVANE_API int counterreg_open(const char *path, int mode, CounterRegistry **registry) DROVANE_NOEXCEPT;

/* After COUNTER_ERR_DELETED the handle is still mapped; map_free() releases it. */
DROVANE_API int counterreg_close(CounterRegistry *registry) DROVANE_NOEXCEPT;

/* Marks the file as deleted; it stays on disk. Always returns 0. */
DROVANE_API int counterreg_delete(const char *path) DROVANE_NOEXCEPT;

/* Release `*names`, copies of the objects' names, with counterlib_freemem(). The open count is that of all
 * processes, and only informs. */
DROVANE_API int counterreg_getinfo(const CounterRegistry *registry, const char **path, int *count,
                                   char ***names, int *open_count, time_t *created,
                                   time_t *modified) DROVANE_NOEXCEPT;

/* Lists a name unless it is listed; an empty one, which would end the list, gives COUNTER_ERR_MAPPING.
 * Without a `registry`, the one at `path` is opened or created. */
DROVANE_API int _counterreg_addentry(CounterRegistry *registry, const char *path,
                                     const char *object_name) DROVANE_NOEXCEPT;

/* Unlists a name if it is listed. */
DROVANE_API int _counterreg_removeentry(const char *path, const char *object_name) DROVANE_NOEXCEPT;

/* ---- Creating an object ---- */

/* Starts the description of an object whose instances have names of at most `max_name_length` characters.
 * `label`, which may be NULL, says what those names mean. Only counterobjectcreate_done() releases `*header`.
 * An empty `object_name` gives COUNTER_ERR_MAPPING. */
DROVANE_API int counterobjectcreate_begin(const char *object_name, int slot_count, int max_name_length,
                                          const char *label, CounterObjectHeader **header) DROVANE_NOEXCEPT;

/* Adds a definition and moves `*header`; after a failure it is released and NULL. `description` may be NULL.
 */
DROVANE_API int counterobjectcreate_addcounter(CounterObjectHeader **header, const char *counter_name,
                                               int type, int size, const char *description) DROVANE_NOEXCEPT;

/* Writes the file and lists it, as far as the list has room; an object that exists is left as it is. Always
 * releases `header`. Values are packed without alignment; a number that the processor cannot change in place
 * changes under a lock on its bytes of the file. COUNTER_ERR_MAPPING, with nothing written, when another
 * process has held the registry's set-up lock for two seconds: it may be creating this very object.
 */
DROVANE_API int counterobjectcreate_done(CounterObjectHeader *header,
                                         CounterRegistry *registry) DROVANE_NOEXCEPT;

/* ---- Objects ---- */

/* The path of an object's file. Release it with free(). */
DROVANE_API char *_counterobject_getname(const char *registry_path, const char *object_name) DROVANE_NOEXCEPT;

/* COUNTER_ERR_NOT_FOUND when the file is absent, deleted or damaged; creating the object replaces it then.
 * `flags` is 0. The object does not need the registry to stay open. The handle keeps the file open, for the
 * locks by which processes claim slots and change numbers that the processor cannot change in place; a
 * mapping made otherwise works too if it is writable (reads of numbers off their boundary use locked
 * instructions), but its process then takes no such lock and must not change values or slots while others do.
 * A forked child opens the file again for locks of its own; one that may not (another user, say) claims no
 * new slot and gets COUNTER_ERR_MAPPING for such a number. */
DROVANE_API int counterobject_open(const CounterRegistry *registry, const char *object_name, int flags,
                                   CounterObject **object) DROVANE_NOEXCEPT;

/* Its instance handles may only be closed afterwards. After COUNTER_ERR_DELETED the handle is still mapped;
 * map_free() releases it. */
DROVANE_API int counterobject_close(CounterObject *object) DROVANE_NOEXCEPT;

/* Unlists the object and marks its file as deleted; the file stays on disk. */
DROVANE_API int counterobject_delete(CounterRegistry *registry, const char *object_name) DROVANE_NOEXCEPT;

/* Release the NULL-terminated array `*definitions` with free(). */
DROVANE_API int counterobject_getinfo(const CounterObject *object, const char **name, int *slots_in_use,
                                      int *definition_count, CounterDef ***definitions, const char **label,
                                      int *open_count, time_t *created, time_t *modified) DROVANE_NOEXCEPT;

DROVANE_API int counterobject_getcounterinfo(const CounterObject *object, const char *counter_name,
                                             CounterDef **definition, int *type, int *size,
                                             const char **description) DROVANE_NOEXCEPT;

/* Lists up to `maximum` instances (0: all) behind the first `skip`, in the order of their slots. Release the
 * NULL-terminated array `*names`, but not its strings, with free(). */
DROVANE_API int counterobject_getinstancelist(const CounterObject *object, int skip, int maximum,
                                              int *slots_in_use, char ***names) DROVANE_NOEXCEPT;

DROVANE_API int counterdef_getinfo(const CounterDef *definition, const char **name, int *type, int *size,
                                   const char **description) DROVANE_NOEXCEPT;

/* ---- Instances ---- */

/* Opens the instance's slot. When it has none, and unless `open_only`, it claims the first free one, whose
 * values start at zero; processes that claim one name together end up in one slot. A name beyond the object's
 * limit is stored cut, and so is never found again. */
DROVANE_API int counterinstance_open(CounterObject *object, const char *instance_name, int open_only,
                                     CounterInstance **instance) DROVANE_NOEXCEPT;

/* Releases the handle and returns 0; the slot stays in use. Accepts NULL. */
DROVANE_API int counterinstance_close(CounterInstance *instance) DROVANE_NOEXCEPT;

/* Frees the slot. Its handles get COUNTER_ERR_DELETED from then on, also once it is claimed again. */
DROVANE_API int counterinstance_delete(CounterObject *object, const char *instance_name) DROVANE_NOEXCEPT;

/* Both times are that of the claim, except that `*stamp` is later where that is needed to tell it from an
 * earlier claim of the slot. */
DROVANE_API int counterinstance_getinfo(const CounterInstance *instance, const char **name, time_t *stamp,
                                        time_t *updated) DROVANE_NOEXCEPT;

/* ---- Values ----
 *
 * A value of 4 bytes compares as a signed number. One of 8 bytes is unsigned, and so is what the 32-bit
 * operations apply to it: to subtract 1, add UINT32_MAX in both words. The 64-bit operations need 8 bytes. */

DROVANE_API int counter_setint(CounterInstance *instance, const CounterDef *definition,
                               int32_t value) DROVANE_NOEXCEPT;
DROVANE_API int counter_setint64(CounterInstance *instance, const CounterDef *definition, uint32_t low,
                                 uint32_t high) DROVANE_NOEXCEPT;

DROVANE_API int counter_addint(CounterInstance *instance, const CounterDef *definition,
                               int32_t value) DROVANE_NOEXCEPT;
DROVANE_API int counter_addint64(CounterInstance *instance, const CounterDef *definition, uint32_t low,
                                 uint32_t high) DROVANE_NOEXCEPT;

enum { COUNTER_MINIMUM = 0, COUNTER_MAXIMUM = 1 };

/* Store the value when it is greater than the present one, with `maximum`; otherwise when it is less. */
DROVANE_API int counter_setintminmax(CounterInstance *instance, const CounterDef *definition, int32_t value,
                                     int maximum) DROVANE_NOEXCEPT;
DROVANE_API int counter_setint64minmax(CounterInstance *instance, const CounterDef *definition, uint32_t low,
                                       uint32_t high, int maximum) DROVANE_NOEXCEPT;

/* Stores as much of `text` as fits beside a terminator. A reader may see a mixture of the old and the new. */
DROVANE_API int counter_setstring(CounterInstance *instance, const CounterDef *definition,
                                  const char *text) DROVANE_NOEXCEPT;

/* Sets `*length` to the value's size and, when the `*length` bytes of `buffer` held it, copies the value: a
 * terminated string, or one or two words in the host's byte order, the low word first. A buffer that is too
 * small stays untouched, and the result is still 0. */
DROVANE_API int counter_getone(const CounterInstance *instance, const CounterDef *definition, void *buffer,
                               int *length, int *type) DROVANE_NOEXCEPT;

/* ---- Reading many values ----
 *
 * A callback's `value` is the `size` bytes in the file: big-endian words, not necessarily aligned. */

enum { COUNTER_SKIP_INSTANCE = -1 };

/* Returns 0, or COUNTER_SKIP_INSTANCE to pass over the instance's remaining counters. */
typedef int (*CounterObjectProc)(CounterObject *object, void *argument, const char *instance_name,
                                 const char *counter_name, int type, void *value, int size);

/* Calls `proc` for each value of each instance, and returns the number of instances; 0 for an object that is
 * deleted or damaged. Unless `since` is 0, it leaves out an object created, and instances claimed, before. */
DROVANE_API int counter_getinobject(CounterObject *object, time_t since, void *argument,
                                    CounterObjectProc proc) DROVANE_NOEXCEPT;

/* Resolves the NULL-terminated `names`, taken three at a time as object, instance and counter. Release
 * `*list` with counter_counterlist_free(), which accepts NULL. */
DROVANE_API int counter_counterlist_create(const CounterRegistry *registry, const char *const *names,
                                           CounterList **list) DROVANE_NOEXCEPT;
DROVANE_API int counter_counterlist_free(CounterList *list) DROVANE_NOEXCEPT;

/* The result is ignored. */
typedef int (*CounterListProc)(void *argument, int type, void *value, int size);

/* Calls `proc` for the list's values, up to the first one that was not found, and returns the number of
 * calls. It reads the slots as they were resolved: make a new list after deleting an instance or an object.
 */
DROVANE_API int counter_getinlist(const CounterList *list, void *argument,
                                  CounterListProc proc) DROVANE_NOEXCEPT;

DROVANE_END_DECLS

#endif
