#pragma once

#include <drovane/server_config.h>
#include <gmock/gmock.h>

#include "support/c_results.h"
#include "support/instance.h"
#include "support/stderr_capture.h"

namespace drovane::test {

// A server root that is also its only instance, with the library's own metadata and a valid configuration.
class InstalledServer : public ::testing::Test {
 protected:
  InstalledServer() { add_metadata(""); }
  ~InstalledServer() override { configmsg_free(); }

  void add_metadata(const std::string& text) {
    root_.write("lib/config.meta", read_file(DROVANE_DATA_DIR "/config.meta") + text);
  }

  // An empty value takes an option of the valid configuration away.
  void configure(Options options) {
    options.insert({{"local.instancedir", root_.path()},
                    {"local.serverroot", root_.path()},
                    {"local.installeddir", root_.path("lib")},
                    {"store.partition.primary.path", "/primary"}});
    root_.write("config/msg.conf", config_text(options));
  }

  int start(Options options = {}, int flags = CONFIGMSG_NOLDAP) {
    configure(std::move(options));
    return configmsg_init(path_.c_str(), flags);
  }

  static std::string get(const char* name) {
    return take_string(config_get_stringcopy(config_getdefaultcache(), name, nullptr)).value_or("");
  }

  TempDir root_;
  std::string path_ = root_.path("config/msg.conf");
  StderrCapture log_;
};

}  // namespace drovane::test
