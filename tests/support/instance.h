#pragma once

#include <drovane/config.h>

#include <map>
#include <string>

#include "support/files.h"

namespace drovane::test {

using Options = std::map<std::string, std::string>;

// `options` in the syntax of a configuration file.
std::string config_text(const Options& options);

// A temporary instance directory, with config/, counter/ and lock/ in it, whose config/msg.conf is the
// default cache for as long as the instance lives. It sets local.instancedir itself.
class Instance {
 public:
  explicit Instance(Options options = {});
  ~Instance();

  const TempDir& directory() const { return directory_; }
  ConfigCache* cache() const { return cache_; }

  // Changes the file and refreshes the cache.
  void set(const Options& changes);

 private:
  std::string write_config() const;

  TempDir directory_;
  Options options_;
  ConfigCache* cache_;
};

}  // namespace drovane::test
