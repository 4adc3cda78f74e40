#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/loopback.h"

namespace drovane::test {

struct SlapdOptions {
  // Each starts empty: load its own entry first.
  Strings suffixes = {"dc=example,dc=com"};

  // Passwords serve only to bind and to be changed by their owner; everything else needs a bind to be read.
  std::string access =
      "access to attrs=userPassword by self write by * auth\n"
      "access to * by users read by * none\n";

  // More lines of slapd.conf: ahead of the databases, and in each of them.
  std::string global_config = "";
  std::string database_config = "";

  // Off for benchmarks; requests() and log() then see nothing.
  bool log_requests = true;
};

// A directory server of the test's own, with the core, cosine, inetorgperson and drovane schemas. It dies
// with the thread that started it at the latest.
class Slapd {
 public:
  static constexpr const char* kHost = "127.0.0.1";

  // May do anything under every suffix.
  static constexpr const char* kManagerDn = "cn=Directory Manager";
  static constexpr const char* kManagerPassword = "manager-secret";

  enum class Request { kConnect, kBind, kSearch, kModify, kAbandon, kUnbind };

  // Starts the server and loads `ldif`.
  explicit Slapd(const std::string& ldif = "", SlapdOptions options = {});

  int port() const { return port_.number(); }
  std::string url() const;

  // Applies LDIF as the manager. A record without a changetype is added.
  void load(const std::string& ldif) const;

  // The values of one attribute as the manager reads them; none when the entry is missing.
  Strings values(const std::string& dn, const std::string& attribute) const;

  // The port and the entries survive a stop.
  void stop();
  void start();
  void restart();

  // The server keeps its connections but answers nothing until it thaws, as one that hangs would.
  void freeze() const;
  void thaw() const;

  // How many requests have arrived since the server was made, this fixture's own included, so compare two
  // readings. A request that has been answered has been counted.
  int requests(Request kind) const;

  // The server's statistics log, which shows every bind DN, search base and filter.
  std::string log() const;

 private:
  std::string config() const;
  std::vector<std::string> as_manager(const std::string& tool) const;

  TempDir directory_;
  ReservedPort port_;
  SlapdOptions options_;
  std::optional<ChildProcess> process_;
};

}  // namespace drovane::test
