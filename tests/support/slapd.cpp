#include "support/slapd.h"

#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace drovane::test {
namespace {

constexpr int kNoSuchObject = 32;

// What the log shows once for each request.
std::string_view log_marker(Slapd::Request kind) {
  switch (kind) {
    case Slapd::Request::kConnect: return " ACCEPT from ";
    case Slapd::Request::kBind: return "\" method=";
    case Slapd::Request::kSearch: return " SRCH base=";
    case Slapd::Request::kModify: return " MOD dn=";
    case Slapd::Request::kAbandon: return " ABANDON msg=";
    case Slapd::Request::kUnbind: return " UNBIND";
  }
  throw std::invalid_argument("unknown kind of request");
}

}  // namespace

Slapd::Slapd(const std::string& ldif, SlapdOptions options) : options_(std::move(options)) {
  directory_.write("slapd.conf", config());
  directory_.write("log", "");
  start();
  if (!ldif.empty()) load(ldif);
}

std::string Slapd::config() const {
  std::ostringstream text;
  for (const char* schema : {"core", "cosine", "inetorgperson"}) {
    text << "include /etc/ldap/schema/" << schema << ".schema\n";
  }
  text << "include \"" DROVANE_DATA_DIR "/drovane.schema\"\n"
       << "modulepath /usr/lib/ldap\nmoduleload back_mdb\nloglevel 0\nsasl-host localhost\n"
       << options_.global_config << "\n";

  int databases = 0;
  const auto begin_database = [&](const char* kind, const std::string& suffix) {
    const std::string path = directory_.path("db" + std::to_string(databases++));
    std::filesystem::create_directory(path);
    text << "database " << kind << "\nsuffix \"" << suffix << "\"\ndirectory " << path << "\nrootdn \""
         << kManagerDn << "\"\n";
  };
  // A root password is accepted only in the database that holds the root's name.
  begin_database("ldif", kManagerDn);
  text << "rootpw " << kManagerPassword << "\n";
  for (const std::string& suffix : options_.suffixes) {
    begin_database("mdb", suffix);
    text << "dbnosync\nmaxsize 268435456\nindex objectClass,uid eq\n"
         << options_.access << "\n"
         << options_.database_config << "\n";
  }
  return text.str();
}

std::string Slapd::url() const { return std::string("ldap://") + kHost + ":" + std::to_string(port()); }

void Slapd::start() {
  if (process_) return;
  process_.emplace(Strings{"slapd", "-f", directory_.path("slapd.conf"), "-h", url(), "-d",
                           options_.log_requests ? "stats" : "none"},
                   directory_.path("log"));
  const bool settled = eventually([this] { return !process_->running() || accepts_connections(port()); });
  if (!settled || !process_->running()) throw std::runtime_error("slapd did not start: " + log());
}

void Slapd::stop() { process_.reset(); }

void Slapd::freeze() const {
  process_->kill(SIGSTOP);
  // Threads on other processors may still answer something when kill() returns.
  const std::string stat = "/proc/" + std::to_string(process_->pid()) + "/stat";
  const bool stopped = eventually([&stat] {
    const std::string text = read_file(stat);
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end + 1, 2, " T") == 0;
  });
  if (!stopped) throw std::runtime_error("slapd did not stop");
}

void Slapd::thaw() const { process_->kill(SIGCONT); }

void Slapd::restart() {
  stop();
  start();
}

std::vector<std::string> Slapd::as_manager(const std::string& tool) const {
  // -M: a referral entry is handled like any other.
  return {tool, "-x", "-M", "-H", url(), "-D", kManagerDn, "-w", kManagerPassword};
}

void Slapd::load(const std::string& ldif) const { run_checked(as_manager("ldapadd"), ldif); }

Strings Slapd::values(const std::string& dn, const std::string& attribute) const {
  Strings command = as_manager("ldapsearch");
  command.insert(command.end(), {"-LLL", "-o", "ldif-wrap=no", "-s", "base", "-b", dn, attribute});
  const CommandResult result = run_command(command);
  if (result.status == kNoSuchObject) return {};
  if (result.status != 0) throw std::runtime_error("ldapsearch failed: " + result.output);

  Strings found;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.starts_with("dn:")) continue;
    const bool encoded = line[colon + 1] == ':';
    const std::string value = line.substr(std::min(line.size(), colon + (encoded ? 3 : 2)));
    found.push_back(encoded ? run_checked({"base64", "--decode"}, value) : value);
  }
  return found;
}

int Slapd::requests(Request kind) const {
  const std::string text = log();
  const std::string_view marker = log_marker(kind);
  int count = 0;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++count;
  return count;
}

std::string Slapd::log() const { return read_file(directory_.path("log")); }

}  // namespace drovane::test
