// Has only the required entry point.
#include <drovane/plugin.h>

void* hvplugin_init(PluginGetCallbackSet, const char* argument) { return const_cast<char*>(argument); }
