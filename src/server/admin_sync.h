#pragma once

#include <drovane/config.h>

namespace drovane::server {

// Brings the directory locations in the main cache, which is the default cache, and in its file at `path`
// into line with the administration server's settings. What cannot be done is at most logged.
void _configmsg_updateldapinfo(ConfigCache* cache, const char* path);

}  // namespace drovane::server
