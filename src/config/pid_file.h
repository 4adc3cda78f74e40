// Pid files by path. The results are those of the config_*pidfile() functions.
#pragma once

#include <optional>
#include <string>

#include "config/file_owner.h"

namespace drovane::config {

// The pid file `name` in the instance's config directory, whatever local.instance.pidfile.path says.
std::string instance_pid_file(const char* name);

struct PidFileOptions {
  bool append = false;
  char separator = ' ';  // between the process id and the label
  std::optional<FileOwner> owner{};
};

// Writes the process id and, unless it is null, `label`.
int write_pid_file(const std::string& path, const char* label, const PidFileOptions& options);

// `label` is null or has CONFIG_PROCESS_NAME_SIZE bytes. The id is one that a process can have.
int read_pid_file(const std::string& path, unsigned long& pid, char* label = nullptr);

int remove_pid_file(const std::string& path);

}  // namespace drovane::config
