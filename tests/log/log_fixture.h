#pragma once

#include <drovane/log.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

#include "support/c_results.h"
#include "support/child_process.h"
#include "support/instance.h"

namespace drovane::test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline LogSettings* configure(LogSettings* log, Pairs pairs) {
  std::vector<LogOption> options;
  for (auto& [name, value] : pairs) options.push_back({name.data(), value.data()});
  options.push_back({});
  return hvlog_config(log, options.data());
}

// The log "imap" of an instance, written by an ordinary user, since root neither locks nor rolls.
class LogFixture : public ::testing::Test {
 protected:
  LogFixture() { become_ordinary_user(instance_.directory().path()); }

  LogSettings* start(Pairs pairs = {}, LogSettings* log = nullptr) const {
    pairs.insert(pairs.begin(), {{"logdir", path("log")}, {"servicename", "imap"}, {"processname", "imapd"}});
    return configure(log, pairs);
  }

  std::string path(std::string_view name) const { return instance_.directory().path(name); }
  Strings files() const { return list_directory(path("log")); }

  // The lines of a file in the log directory, without their prefixes.
  Strings texts(const std::string& name = "imap") const {
    Strings texts;
    std::istringstream lines(read_file(path("log/" + name)));
    for (std::string line; std::getline(lines, line);) {
      const size_t writer_end = line.find("]: ");
      texts.push_back(writer_end == std::string::npos ? line
                                                      : line.substr(line.find(": ", writer_end + 3) + 2));
    }
    return texts;
  }

  // Those of all files, from the first one rolled to the current one, but for each file's leading header.
  Strings all_texts() const {
    Strings names = files();
    const auto sequence = [](const std::string& name) {
      return name == "imap" ? INT_MAX : std::stoi(name.substr(5));
    };
    std::ranges::sort(names, {}, sequence);
    Strings all;
    for (const std::string& name : names) {
      const Strings lines = texts(name);
      const bool has_header = !lines.empty() && lines[0].starts_with("Log created (");
      all.insert(all.end(), lines.begin() + has_header, lines.end());
    }
    return all;
  }

  Instance instance_;
};

enum class Turns { kByNamedMutex, kByFileLock };

inline void PrintTo(Turns turns, std::ostream* out) {
  *out << (turns == Turns::kByNamedMutex ? "NamedMutex" : "FileLock");
}

// A log with small files, all of which are kept, under either way of taking turns.
class BusyLogFixture : public LogFixture, public ::testing::WithParamInterface<Turns> {
 protected:
  BusyLogFixture() {
    if (GetParam() == Turns::kByFileLock) std::filesystem::create_directory(path("lock/gm_hvlog_mutex_imap"));
  }

  LogSettings* start() const {
    return LogFixture::start({{"maxlogfilesize", "4000"}, {"maxlogfiles", "100000"}});
  }
};

}  // namespace drovane::test
