// Finding the server roots of the machine, their instances and an instance's configuration file.
#pragma once

#include <optional>
#include <string>

namespace drovane::server {

inline constexpr const char* kRootsFile = "/etc/hvserver.cfg";
inline constexpr const char* kConfigFileName = "msg.conf";

// configmsg_getserverroots() and configmsg_getlocalconfig(), for any list of server roots.
int list_server_roots(const std::string& roots_file, char*** roots, int* count);
std::optional<std::string> locate_config_file(const std::string& roots_file, const char* instance);

}  // namespace drovane::server
