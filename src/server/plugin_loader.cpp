/*
 * Loads shared libraries as plug-ins and offers them the server's functions through numbered
 * callback tables. hvpluginload opens the library, runs its hvplugin_init with getCallbackSet as
 * the lookup, then records the optional refresh and shutdown entry points. A table that a plug-in
 * asks for during its init must be registered before that plug-in is loaded. The returned handle
 * owns the library until hvpluginload_shutdown.
 */
#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <drovane/plugin.h>

#include <array>
#include <map>
#include <memory>

#include "base/handle.h"
#include "base/immortal.h"

namespace drovane::server {
namespace {

using Library = Handle<void, dynamic_unload>;

template <typename... Functions>
std::array<PluginCallback, sizeof...(Functions)> table_of(Functions*... functions) {
  return {reinterpret_cast<PluginCallback>(functions)...};
}

struct CallbackSets {
  // Plug-ins find a function by its index, so the order here is part of their interface. A missing
  // function changes the array's size and fails to compile, but two swapped ones do not.
  const std::array<PluginCallback, HVPLUGIN_READERLOCK_CLOSE + 1> cb_mutex =
      table_of(mutex_open, mutex_hold, mutex_release, mutex_close, condvar_open, condvar_wait, condvar_signal,
               condvar_broadcast, condvar_close, readerlock_open, readerlock_read, readerlock_readrelease,
               readerlock_write, readerlock_writerelease, readerlock_close);
  const std::array<PluginCallback, HVPLUGIN_HVLOG + 1> cb_log = {nullptr,
                                                                 reinterpret_cast<PluginCallback>(hvlog)};

  // These pointers lead into the arrays above, so the arrays must stay declared before the map,
  // and a copy of the struct would still point into the original.
  std::map<int, const PluginCallback*> by_id = {{HVPLUGIN_SET_MUTEX, cb_mutex.data()},
                                                {HVPLUGIN_SET_LOG, cb_log.data()}};
};

template <typename Function>
Function* entry_point(const Library& library, const char* name) {
  return reinterpret_cast<Function*>(dynamic_function(library.get(), name));
}

// Returns the plug-in's context, or null after logging.
void* start_plugin(const Library& library, const char* path, const char* argument) {
  auto* const init = entry_point<decltype(hvplugin_init)>(library, "hvplugin_init");
  if (!init) {
    hvlog(nullptr, HVLOG_ERROR, "Plugin %s does not define hvplugin_init()", path);
    return nullptr;
  }
  void* context = init(getCallbackSet, argument);
  if (!context) {
    hvlog(nullptr, HVLOG_ERROR, "Plugin %s returned NULL from hvplugin_init(%s)", path,
          argument ? argument : "(null)");
  }
  return context;
}

void refreshNotify(void* handle, ConfigCache* cache) noexcept {
  auto* plugin = static_cast<PluginHandle*>(handle);
  plugin->refresh(plugin, cache);
}

}  // namespace
}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

// Keeps the pointer, not a copy, so the table must outlive every later lookup. An id already
// present, built-in ones included, is replaced.
void hvpluginload_registerCallbackSet(int id, const PluginCallback* table) noexcept {
  immortal<CallbackSets>().by_id[id] = table;
}

const PluginCallback* getCallbackSet(int id) noexcept {
  const auto& sets = immortal<CallbackSets>().by_id;
  const auto found = sets.find(id);
  return found == sets.end() ? nullptr : found->second;
}

PluginHandle* hvpluginload(const char* path, const char* argument) noexcept {
  Library library(dynamic_load(path));
  if (!library) {
    hvlog(nullptr, HVLOG_ERROR, "Unable to load plugin %s: %m", path ? path : "(null)");
    return nullptr;
  }
  auto plugin = std::make_unique<PluginHandle>();
  plugin->context = start_plugin(library, path, argument);
  // Returning here lets library unload the plug-in; the handle takes over the library only at the
  // release below.
  if (!plugin->context) return nullptr;

  plugin->refresh = entry_point<decltype(hvplugin_refreshConfig)>(library, "hvplugin_refreshConfig");
  plugin->shutdown = entry_point<decltype(hvplugin_shutdown)>(library, "hvplugin_shutdown");
  plugin->library = library.release();
  // refreshNotify calls refresh without a null check, so a plug-in that lacks the function must
  // not be registered.
  if (plugin->refresh)
    config_refresh_notify(config_getdefaultcache(), refreshNotify, plugin.get(), &plugin->notify);
  return plugin.release();
}

void* hvpluginload_getfunc(PluginHandle* plugin, const char* name) noexcept {
  return plugin ? dynamic_function(plugin->library, name) : nullptr;
}

void hvpluginload_shutdown(PluginHandle* plugin) noexcept {
  if (!plugin) return;
  const std::unique_ptr<PluginHandle> owned(plugin);
  // Declared after owned and so destroyed before it, but only once the call to shutdown below has
  // returned: the code must stay loaded while it runs.
  const Library library(plugin->library);
  // Cancelled before the shutdown, so that a later refresh does not reach a context that has been
  // shut down.
  config_refresh_notify_cancel(plugin->notify);
  if (plugin->shutdown) plugin->shutdown(plugin->context);
}
