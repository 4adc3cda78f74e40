/* Plug-ins: shared objects with which a daemon extends itself. This header serves both sides. */
#ifndef DROVANE_PLUGIN_H
#define DROVANE_PLUGIN_H

#include <drovane/api.h>
#include <drovane/config.h>

DROVANE_BEGIN_DECLS

/* ---- Callback sets: the tables of functions that the host offers ---- */

/* A slot of a table. Cast it to the function's own type before the call. */
typedef void (*PluginCallback)(void);

/* The sets that exist from the start. */
enum { HVPLUGIN_SET_MUTEX = 1, HVPLUGIN_SET_LOG = 2 };

/* Slots of HVPLUGIN_SET_MUTEX: the functions of these names in <drovane/platform/runtime.h>. */
enum {
  HVPLUGIN_MUTEX_OPEN,
  HVPLUGIN_MUTEX_HOLD,
  HVPLUGIN_MUTEX_RELEASE,
  HVPLUGIN_MUTEX_CLOSE,
  HVPLUGIN_CONDVAR_OPEN,
  HVPLUGIN_CONDVAR_WAIT,
  HVPLUGIN_CONDVAR_SIGNAL,
  HVPLUGIN_CONDVAR_BROADCAST,
  HVPLUGIN_CONDVAR_CLOSE,
  HVPLUGIN_READERLOCK_OPEN,
  HVPLUGIN_READERLOCK_READ,
  HVPLUGIN_READERLOCK_READRELEASE,
  HVPLUGIN_READERLOCK_WRITE,
  HVPLUGIN_READERLOCK_WRITERELEASE,
  HVPLUGIN_READERLOCK_CLOSE
};

/* The slot of hvlog() in HVPLUGIN_SET_LOG; slot 0 is NULL. */
enum { HVPLUGIN_HVLOG = 1 };

/* Offers `table`, which must outlive the plug-ins, and hides earlier sets of that id. Call it during
 * start-up, before plug-ins are loaded. */
DROVANE_API void hvpluginload_registerCallbackSet(int id, const PluginCallback *table) DROVANE_NOEXCEPT;

/* The newest table of that id, or NULL. */
DROVANE_API const PluginCallback *getCallbackSet(int id) DROVANE_NOEXCEPT;

typedef const PluginCallback *(*PluginGetCallbackSet)(int id);

/* ---- The host's side ---- */

/* A loaded plug-in. All members but the first are the loader's own. */
typedef struct PluginHandle PluginHandle;
struct PluginHandle {
  void *context; /* what hvplugin_init() returned */
  void *library;
  void (*refresh)(PluginHandle *plugin, ConfigCache *cache);
  ConfigNotify *notify;
  void (*shutdown)(void *context);
};

/* Loads the library and starts the plug-in with `argument`; logs and returns NULL when either fails. The
 * plug-in hears of refreshes of the cache that is the default cache now, and must be shut down while that
 * cache still exists. */
DROVANE_API PluginHandle *hvpluginload(const char *path, const char *argument) DROVANE_NOEXCEPT;

/* The address of one of the plug-in's symbols, or NULL. */
DROVANE_API void *hvpluginload_getfunc(PluginHandle *plugin, const char *name) DROVANE_NOEXCEPT;

/* Waits for a running refresh call, shuts the plug-in down, unloads it and frees the handle. Accepts NULL. */
DROVANE_API void hvpluginload_shutdown(PluginHandle *plugin) DROVANE_NOEXCEPT;

/* ---- What a plug-in defines ---- */

#define HVPLUGIN_ENTRY __attribute__((visibility("default")))

/* Required. Returns the plug-in's context, or NULL when it cannot start. */
HVPLUGIN_ENTRY void *hvplugin_init(PluginGetCallbackSet get_callback_set, const char *argument);

/* Optional. Runs after every successful refresh, under the rules of a ConfigNotifyProc. */
HVPLUGIN_ENTRY void hvplugin_refreshConfig(PluginHandle *plugin, ConfigCache *cache);

/* Optional. The last call before the library is unloaded. */
HVPLUGIN_ENTRY void hvplugin_shutdown(void *context);

DROVANE_END_DECLS

#endif
