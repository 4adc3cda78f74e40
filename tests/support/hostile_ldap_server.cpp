#include "support/hostile_ldap_server.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace drovane::test {
namespace {

const char* mode_name(HostileLdapServer::Mode mode) {
  using enum HostileLdapServer::Mode;
  switch (mode) {
    case kSilent: return "silent";
    case kBindThenSilent: return "bind-then-silent";
    case kRecord: return "record";
    case kDrop: return "drop";
    case kNegative: return "negative";
    case kStranger: return "stranger";
    case kFlood: return "flood";
  }
  throw std::invalid_argument("unknown mode");
}

}  // namespace

HostileLdapServer::HostileLdapServer(Mode mode)
    : process_(Strings{"python3", DROVANE_SUPPORT_DIR "/hostile_ldap_server.py",
                       std::to_string(port_.number()), mode_name(mode), directory_.write("requests", "")},
               directory_.path("output")) {
  if (!eventually([this] { return !process_.running() || accepts_connections(port()); }) ||
      !process_.running()) {
    throw std::runtime_error("the hostile server did not start: " + read_file(directory_.path("output")));
  }
}

std::string HostileLdapServer::url() const { return "ldap://127.0.0.1:" + std::to_string(port()); }

Strings HostileLdapServer::requests() const {
  std::istringstream lines(read_file(directory_.path("requests")));
  Strings found;
  for (std::string line; std::getline(lines, line);) found.push_back(line);
  return found;
}

int HostileLdapServer::count(const std::string& kind) const {
  const Strings lines = requests();
  return static_cast<int>(
      std::ranges::count_if(lines, [&](const std::string& line) { return line.starts_with(kind + " "); }));
}

}  // namespace drovane::test
