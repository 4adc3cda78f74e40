/* Has every entry point, and reaches the host only through its callback sets. */
#include <drovane/log.h>
#include <drovane/plugin.h>
#include <string.h>

typedef void (*LogFunction)(LogSettings*, int, const char*, ...);

typedef struct Context {
  LogFunction log;
} Context;

static Context the_context;
ConfigCache* refreshed_cache;

/* A NULL result tells the host that the start failed. "refuse" returns before the log function is
   fetched, so it writes nothing. */
void* hvplugin_init(PluginGetCallbackSet get_callback_set, const char* argument) {
  if (strcmp(argument, "refuse") == 0) return NULL;
  the_context.log = (LogFunction)get_callback_set(HVPLUGIN_SET_LOG)[HVPLUGIN_HVLOG];
  the_context.log(NULL, HVLOG_RAW, "init %s;", argument);
  return &the_context;
}

/* The handle begins with the context that hvplugin_init returned, so the cast reaches it without
   naming the member. */
void hvplugin_refreshConfig(PluginHandle* plugin, ConfigCache* cache) {
  refreshed_cache = cache;
  (*(Context**)plugin)->log(NULL, HVLOG_RAW, "refresh;");
}

void hvplugin_shutdown(void* context) { ((Context*)context)->log(NULL, HVLOG_RAW, "shutdown;"); }
