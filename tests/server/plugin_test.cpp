/*
 * Loads real shared libraries as plug-ins and follows them from start through configuration
 * refreshes to unloading, judging by the text they log, their exported symbols and whether they
 * are still in the process. It also checks the tables of host functions that plug-ins are given.
 */
#include <dlfcn.h>
#include <drovane/log.h>
#include <drovane/platform/runtime.h>
#include <drovane/plugin.h>
#include <gmock/gmock.h>

#include "support/instance.h"
#include "support/stderr_capture.h"

namespace drovane::test {
namespace {

using ::testing::EndsWith;

// RTLD_NOLOAD finds a library only if it is already in the process, but a hit still adds a
// reference. Without the dlclose() the probe itself would keep the library loaded.
bool is_loaded(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (library) dlclose(library);
  return library != nullptr;
}

TEST(Plugin, IsStartedRefreshedAndShutDown) {
  Instance instance;
  StderrCapture output;
  PluginHandle* plugin = hvpluginload(COMPLETE_PLUGIN, "fast");
  ASSERT_NE(plugin, nullptr);
  instance.set({});
  // The symbol is a variable, so the lookup yields its address and one more dereference gives the
  // cache.
  EXPECT_EQ(*static_cast<ConfigCache**>(hvpluginload_getfunc(plugin, "refreshed_cache")), instance.cache());
  EXPECT_EQ(hvpluginload_getfunc(plugin, "missing"), nullptr);

  hvpluginload_shutdown(plugin);
  // This second change must not reach the plug-in any more; the expected text holds a single
  // refresh.
  instance.set({});
  EXPECT_EQ(output.take(), "init fast;refresh;shutdown;");
  EXPECT_FALSE(is_loaded(COMPLETE_PLUGIN));
}

TEST(Plugin, NeedsOnlyItsFirstEntryPoint) {
  Instance instance;
  PluginHandle* plugin = hvpluginload(MINIMAL_PLUGIN, "context");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(static_cast<char*>(plugin->context), "context");
  // The plug-in has neither a refresh nor a shutdown function, and both steps have to pass over
  // that.
  instance.set({});
  hvpluginload_shutdown(plugin);
}

TEST(Plugin, ThatCannotStartIsReportedAndUnloaded) {
  StderrCapture output;
  const std::pair<const char*, const char*> cases[] = {
      {"/missing.so", "Unable to load plugin /missing.so: No such file or directory\n"},
      {"libm.so.6", "Plugin libm.so.6 does not define hvplugin_init()\n"},
      {COMPLETE_PLUGIN, "Plugin " COMPLETE_PLUGIN " returned NULL from hvplugin_init(refuse)\n"}};
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(hvpluginload(path, "refuse"), nullptr);
    EXPECT_THAT(output.take(), EndsWith(std::string("General Error: ") + message));
  }
  EXPECT_FALSE(is_loaded(COMPLETE_PLUGIN));
}

TEST(CallbackSets, HoldTheHostsOwnFunctionsUntilHidden) {
  EXPECT_EQ(getCallbackSet(1)[HVPLUGIN_CONDVAR_OPEN], reinterpret_cast<PluginCallback>(condvar_open));
  EXPECT_EQ(getCallbackSet(1)[9], reinterpret_cast<PluginCallback>(readerlock_open));
  EXPECT_EQ(getCallbackSet(2)[0], nullptr);
  EXPECT_EQ(getCallbackSet(2)[1], reinterpret_cast<PluginCallback>(hvlog));
  EXPECT_EQ(getCallbackSet(3), nullptr);

  // Static because the registration keeps the address of the table, not a copy.
  static const PluginCallback table[] = {nullptr};
  hvpluginload_registerCallbackSet(2, table);
  EXPECT_EQ(getCallbackSet(2), table);
}

}  // namespace
}  // namespace drovane::test
