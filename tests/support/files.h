#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovane::test {

// A fresh directory that is removed with its contents, by the process that made it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string path(std::string_view name) const;

  // Makes the missing directories on the way, and returns the file's path.
  std::string write(std::string_view name, std::string_view contents) const;

 private:
  std::string path_;
  int owner_pid_;
};

void write_file(const std::string& path, std::string_view contents);
std::string read_file(const std::string& path);

// The names in a directory, sorted.
std::vector<std::string> list_directory(const std::string& path);

size_t open_descriptor_count();

}  // namespace drovane::test
